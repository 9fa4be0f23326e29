#include "data/script_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quellbo::data {
namespace {

// GB18030 bytes of characters used below.
const Text kEmoji = "\x94\x39\xFC\x36";        // U+1F600, outside the BMP
const Text kReplacement = "\x84\x31\xA4\x37";  // U+FFFD

TEST(ScriptEngineTest, GlobalScopePersistsBetweenCalls) {
  ScriptEngine engine;
  ASSERT_TRUE(engine.isValid());
  EXPECT_TRUE(engine.addCode("var a = 40; function twice(x) { return 2 * x; }"));
  EXPECT_TRUE(engine.eval("var b = 2"));
  EXPECT_EQ(engine.evalText("a + b"), "42");
  EXPECT_EQ(engine.evalText("twice(b)"), "4");
  // A statement list gives the value of its last expression statement.
  EXPECT_EQ(engine.evalText("var s = ''; for (var k in {x: 1, y: 2}) { s = s + k; }"), "xy");
}

TEST(ScriptEngineTest, ValuesReadAsText) {
  struct Case {
    Text code;
    Text expected;
  };
  const Case cases[] = {
      {"'abc'", "abc"},
      {"1.5 * 2", "3"},
      {"1e21", "1e+21"},
      {"true", "true"},
      {"undefined", ""},
      {"null", ""},
      {"[1, 'a']", "1,a"},
      {"({})", "[object Object]"},
      {"'中文'", "中文"},
      {"'中文'.length", "2"},
      // Failures of every kind give the empty text.
      {"1 +", ""},
      {"noSuchName", ""},
      {"null.x", ""},
      {"throw 'x'", ""},
  };
  ScriptEngine engine;
  for (const auto& c : cases) EXPECT_EQ(engine.evalText(c.code), c.expected) << c.code;
}

TEST(ScriptEngineTest, ValuesReadAsNumbersAndTruths) {
  struct Case {
    Text code;
    double number;
    bool truth;
  };
  const Case cases[] = {
      {"12.25", 12.25, true}, {"'7'", 7, true},  {"'abc'", 0, true}, {"''", 0, false},  {"true", 1, true},
      {"null", 0, false},     {"({})", 0, true}, {"0", 0, false},    {"1 +", 0, false}, {"noSuchName", 0, false},
  };
  ScriptEngine engine;
  for (const auto& c : cases) {
    EXPECT_EQ(engine.evalNumber(c.code), c.number) << c.code;
    EXPECT_EQ(engine.evalTruth(c.code), c.truth) << c.code;
  }
}

TEST(ScriptEngineTest, CharactersOutsideTheBmpSurviveTheRoundTrip) {
  ScriptEngine engine;
  // Inside the engine the emoji is a surrogate pair, as ECMAScript wants.
  EXPECT_EQ(engine.evalText("'" + kEmoji + "'.length"), "2");
  EXPECT_EQ(engine.evalText("'a" + kEmoji + "b'"), "a" + kEmoji + "b");
  EXPECT_EQ(engine.evalText("String.fromCharCode(0xD83D, 0xDE00)"), kEmoji);
  // A lone surrogate has no Text form.
  EXPECT_EQ(engine.evalText("'x' + String.fromCharCode(0xD83D) + 'y'"), "x" + kReplacement + "y");
}

TEST(ScriptEngineTest, Cesu8Conversions) {
  struct Case {
    std::string utf8;
    std::string cesu8;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"a\xF4\x8F\xBF\xBFz", "a\xED\xAF\xBF\xED\xBF\xBFz"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCesu8(c.utf8), c.cesu8) << c.utf8;
    EXPECT_EQ(cesu8ToUtf8(c.cesu8), c.utf8) << c.utf8;
  }
  // Lone or reversed surrogates and broken bytes become U+FFFD.
  EXPECT_EQ(cesu8ToUtf8("\xED\xA0\xBD"
                        "a"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(cesu8ToUtf8("\xED\xB8\x80\xED\xA0\xBD"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(cesu8ToUtf8("\xED\xA0"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8ToCesu8("\xF0\x9F"), "\xEF\xBF\xBD");
}

TEST(ScriptEngineTest, BytecodeRunsInAnotherEngine) {
  ScriptEngine compiler;
  const Bytes bytecode = compiler.compileProgram("function triple(x) { return 3 * x; } var seen = 'yes';");
  ASSERT_FALSE(bytecode.empty());
  ScriptEngine engine;
  EXPECT_TRUE(engine.runBytecode(bytecode));
  EXPECT_EQ(engine.evalText("triple(5) + seen"), "15yes");
  EXPECT_TRUE(compiler.compileProgram("function (").empty());
  EXPECT_FALSE(engine.runBytecode({}));
}

// A text evaluated again runs from kept bytecode: it must behave as the
// source does, in whatever scope is current.
TEST(ScriptEngineTest, ATextEvaluatedAgainBehavesAsTheFirstTime) {
  const Text counter = "var n = (typeof n == 'number' ? n : 0) + 1; if (n > 0) { 'count ' + n }";
  ScriptEngine engine;
  ASSERT_TRUE(engine.freezeBase());
  ASSERT_TRUE(engine.newScope());
  EXPECT_EQ(engine.evalText(counter), "count 1");
  EXPECT_EQ(engine.evalText(counter), "count 2");
  EXPECT_EQ(engine.evalText("delete n; typeof n"), "undefined");
  EXPECT_EQ(engine.evalText(counter), "count 1");
  ASSERT_TRUE(engine.eval("var n = 5"));
  ASSERT_TRUE(engine.newScope());
  EXPECT_EQ(engine.evalText(counter), "count 1");
  EXPECT_EQ(engine.evalText("this === (function () { return this; })()"), "true");
  EXPECT_EQ(engine.evalText("this === (function () { return this; })()"), "true");
}

// Each case tries to leave something behind for the next scope, through a
// global or through an object of the shared base; the probe then runs in a
// new scope and must see the base as it was.
TEST(ScriptEngineTest, NewScopeSeesNothingOfTheLastOne) {
  struct Case {
    Text attempt;
    Text probe;
    Text expected;
  };
  const Text thrower =
      "Object.getOwnPropertyDescriptor((function () { 'use strict'; return arguments; })(), 'callee').get";
  const Case cases[] = {
      {"var leaked = 1", "typeof leaked", "undefined"},
      {"leaked = 1", "typeof leaked", "undefined"},
      {"this.leaked = 1", "typeof leaked", "undefined"},
      {"Object.getPrototypeOf(this).leaked = 1", "typeof leaked", "undefined"},
      {"triple = null", "triple(2)", "6"},
      {"shared.n = 2; shared.added = 1", "shared.n + typeof shared.added", "1undefined"},
      {"Object.prototype.leaked = 1", "typeof ({}).leaked", "undefined"},
      {"Object.defineProperty(Object.prototype, 'leaked', {get: function () { return 1; }})", "typeof ({}).leaked",
       "undefined"},
      {"Array.prototype.push = function () { return 'p'; }", "[].push(7)", "1"},
      {"JSON.stringify = function () { return 'x'; }", "JSON.stringify([1])", "[1]"},
      {"String.prototype.leaked = 1", "typeof ''.leaked", "undefined"},
      {"Error.prototype.message = 'x'", "new Error().message", ""},
      {"Math.leaked = 1", "typeof Math.leaked", "undefined"},
      {"Object.getPrototypeOf(Uint8Array.prototype).leaked = 1",
       "typeof Object.getPrototypeOf(Uint8Array.prototype).leaked", "undefined"},
      {"Duktape.leaked = 1", "typeof Duktape.leaked", "undefined"},
      {"Duktape.Thread.current().leaked = 1", "typeof Duktape.Thread.current().leaked", "undefined"},
      {thrower + ".leaked = 1", "typeof " + thrower + ".leaked", "undefined"},
      // Date.prototype is a Date, and freezing leaves its time writable.
      {"Date.prototype.setTime(5)", "Date.prototype.getTime()", "NaN"},
      // A finalizer of a dropped scope would run inside the next one.
      {"Duktape.fin && Duktape.fin({}, function () { leaked = 1; })", "typeof Duktape.fin", "undefined"},
  };
  ScriptEngine engine;
  ASSERT_TRUE(engine.addCode("function triple(x) { return 3 * x; } var shared = {n: 1};"));
  EXPECT_FALSE(engine.newScope());
  ASSERT_TRUE(engine.freezeBase());
  for (const auto& c : cases) {
    ASSERT_TRUE(engine.newScope());
    engine.addCode(c.attempt);
    ASSERT_TRUE(engine.newScope());
    EXPECT_EQ(engine.evalText(c.probe), c.expected) << c.attempt;
  }
}

// What a scope built, even in cycles that counting references cannot free,
// is gone once the next scope starts, so every answer has the whole cap.
TEST(ScriptEngineTest, NewScopeFreesTheLastOne) {
  ScriptEngine engine;
  ASSERT_TRUE(engine.freezeBase());
  ASSERT_TRUE(engine.newScope());
  const std::size_t empty = engine.memoryInUse();
  ASSERT_TRUE(
      engine.addCode("var all = []; for (var i = 0; i < 20000; i++) { var o = {i: i}; o.self = o; all.push(o); }"
                     "function keep() { return all; }"));
  ASSERT_GT(engine.memoryInUse(), empty + (std::size_t{1} << 20));
  ASSERT_TRUE(engine.newScope());
  EXPECT_LT(engine.memoryInUse(), empty + (std::size_t{64} << 10));
}

// The caps are the behaviour here, so the durations are checked.
TEST(ScriptEngineTest, HostileCodeStopsAtTheCapsAndTheEngineStaysUsable) {
  const Text cases[] = {
      "while (true) {}",
      "(function () { try { while (1) {} } catch (e) { while (1) {} } })()",
      "for (;;) { try { /(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'); } catch (e) {} }",
      "var a = []; while (true) { a.push('some text ' + a.length); }",
      "var s = 'x'; while (true) { s = s + s; }",
      "(function f(n) { return f(n + 1) + 1; })(0)",
      // Native loops that run no bytecode.
      "new Array(100000000).indexOf(1)",
      "for (;;) { try { Array.prototype.lastIndexOf.call({length: 4e9}, 1); } catch (e) {} }",
  };
  constexpr std::size_t kCap = std::size_t{8} << 20;
  ScriptEngine engine(kCap, 200);
  for (const auto& code : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.addCode(code)) << code;
    // 0.2 s of cap; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << code;
    EXPECT_LE(engine.memoryInUse(), kCap);
    EXPECT_EQ(engine.evalText("1 + 1"), "2") << "after " << code;
  }
}

}  // namespace
}  // namespace quellbo::data
