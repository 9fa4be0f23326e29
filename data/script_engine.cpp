#include "data/script_engine.h"

#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/encodings.h"

namespace quellbo::data {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct ScriptHeap {
  duk_context* context = nullptr;
  std::size_t memoryCap = 0;
  std::size_t memoryInUse = 0;
  std::chrono::milliseconds timeCap{0};
  // Outside a call the deadline lies in the past, so nothing the script left
  // behind (a finalizer, say) can run on its own.
  Clock::time_point deadline = Clock::time_point::min();
  bool inCall = false;
  unsigned steps = 0;
  // Bytes in use after the last full collection that a scope change ran.
  std::size_t collectedLevel = 0;
};

}  // namespace quellbo::data

// Duktape asks this from inside the bytecode executor and before it runs a
// regular expression (see the patched copy of Duktape); true makes it throw a
// RangeError until the call unwinds.
extern "C" int quellbo_script_timed_out(void* udata) {
  const auto* heap = static_cast<const quellbo::data::ScriptHeap*>(udata);
  return heap != nullptr && quellbo::data::Clock::now() >= heap->deadline ? 1 : 0;
}

// Asked at every property read and existence check, which native loops
// (indexOf over a huge length, say) make without running any bytecode. The
// clock is read once per 65536 steps, and only inside a call.
extern "C" int quellbo_script_step(void* udata) {
  auto* heap = static_cast<quellbo::data::ScriptHeap*>(udata);
  if (heap == nullptr || !heap->inCall || (++heap->steps & 0xFFFF) != 0) return 0;
  return quellbo::data::Clock::now() >= heap->deadline ? 1 : 0;
}

namespace quellbo::data {

namespace {

// Every block carries its size in front of it so that the heap's total can be
// kept; the header keeps the block aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& blockSize(void* base) { return *static_cast<std::size_t*>(base); }

void* cappedAlloc(void* udata, duk_size_t size) {
  auto* heap = static_cast<ScriptHeap*>(udata);
  if (size > heap->memoryCap - heap->memoryInUse) return nullptr;
  void* base = std::malloc(kHeader + size);
  if (base == nullptr) return nullptr;
  blockSize(base) = size;
  heap->memoryInUse += size;
  return static_cast<char*>(base) + kHeader;
}

void cappedFree(void* udata, void* ptr) {
  if (ptr == nullptr) return;
  auto* heap = static_cast<ScriptHeap*>(udata);
  void* base = static_cast<char*>(ptr) - kHeader;
  heap->memoryInUse -= blockSize(base);
  std::free(base);
}

void* cappedRealloc(void* udata, void* ptr, duk_size_t size) {
  if (ptr == nullptr) return cappedAlloc(udata, size);
  if (size == 0) {
    cappedFree(udata, ptr);
    return nullptr;
  }
  auto* heap = static_cast<ScriptHeap*>(udata);
  void* base = static_cast<char*>(ptr) - kHeader;
  const std::size_t old = blockSize(base);
  if (size > old && size - old > heap->memoryCap - heap->memoryInUse) return nullptr;
  void* grown = std::realloc(base, kHeader + size);
  if (grown == nullptr) return nullptr;
  blockSize(grown) = size;
  heap->memoryInUse = heap->memoryInUse - old + size;
  return static_cast<char*>(grown) + kHeader;
}

// What one protected call does and what it hands back. Every Duktape call
// that can throw runs inside duk_safe_call, so no error (a script error, an
// exhausted memory cap, the time check) ever reaches the fatal handler.
enum class Action { AddCode, Eval, EvalText, EvalNumber, EvalTruth, Compile, RunBytecode, FreezeBase, NewScope };

struct Call {
  Action action;
  std::string_view source;
  const Bytes* bytecode = nullptr;
  double number = 0;
  bool truth = false;
};

// Where the frozen base scope and its reset are kept, out of every script's
// reach.
constexpr const char* kBaseKey = "base";
constexpr const char* kResetKey = "reset";

// Makes everything in the heap now the frozen base of every later scope. One
// slot stays writable when frozen, the time of Date.prototype (itself a Date),
// so the base keeps a function that resets it. Duktape.fin goes: a finalizer
// of a dropped scope could otherwise run inside the next one.
constexpr std::string_view kBaseSetup = R"(delete Duktape.fin;
(function (setTime, dates) { return function () { setTime.call(dates, NaN); }; })(
    Date.prototype.setTime, Date.prototype))";

void freezeBase(duk_context* ctx) {
  duk_eval_lstring(ctx, kBaseSetup.data(), kBaseSetup.size());
  duk_push_heap_stash(ctx);
  duk_insert(ctx, -2);
  duk_put_prop_string(ctx, -2, kResetKey);
  duk_push_global_object(ctx);
  duk_put_prop_string(ctx, -2, kBaseKey);
  duk_pop(ctx);
  if (!quellbo_freeze_heap(ctx)) duk_error(ctx, DUK_ERR_ERROR, "the heap holds a buffer object");
}

// Garbage that reference counting leaves (cycles) up to this much waits for
// a later scope change; an answer that hits the memory cap collects it first.
constexpr std::size_t kGarbageSlack = std::size_t{256} << 10;

// The base stands in as the global scope while the old scope is dropped; then
// an empty object that inherits from the base takes over. Nothing of the old
// scope can be reached from there: the base is frozen and refers to none of it.
void newScope(duk_context* ctx, ScriptHeap& heap) {
  duk_push_heap_stash(ctx);
  if (!duk_get_prop_string(ctx, -1, kBaseKey)) duk_error(ctx, DUK_ERR_ERROR, "no base scope");
  duk_dup(ctx, -1);
  duk_set_global_object(ctx);
  if (heap.memoryInUse > heap.collectedLevel + kGarbageSlack) {
    duk_gc(ctx, 0);
    heap.collectedLevel = heap.memoryInUse;
  }
  duk_get_prop_string(ctx, -2, kResetKey);
  duk_call(ctx, 0);
  duk_pop(ctx);
  duk_push_object(ctx);
  duk_insert(ctx, -2);
  duk_set_prototype(ctx, -2);
  duk_set_global_object(ctx);
  duk_pop(ctx);
}

void readNumber(duk_context* ctx, Call& call) {
  switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_NUMBER:
      call.number = duk_get_number(ctx, -1);
      return;
    case DUK_TYPE_STRING: {
      const double value = duk_to_number(ctx, -1);
      call.number = std::isnan(value) ? 0 : value;
      return;
    }
    case DUK_TYPE_BOOLEAN:
      call.number = duk_get_boolean(ctx, -1) ? 1 : 0;
      return;
    default:
      call.number = 0;
  }
}

ScriptHeap& heapOf(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return *static_cast<ScriptHeap*>(functions.udata);
}

// Compiling is most of what a short evaluation costs, and the program
// evaluates the same few texts over and over: their bytecode is kept, and a
// kept text is loaded instead of compiled, in any engine of the thread.
// Answers are longer and are not kept.
constexpr std::size_t kCachedSourceLimit = 512;
constexpr std::size_t kCachedTexts = 256;

// Looks a text up without copying it into a key.
struct SourceHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

void evalCached(duk_context* ctx, std::string_view source) {
  thread_local std::unordered_map<std::string, std::string, SourceHash, std::equal_to<>> compiled;
  const bool cacheable = source.size() <= kCachedSourceLimit;
  const auto found = cacheable ? compiled.find(source) : compiled.end();
  if (found != compiled.end()) {
    void* buffer = duk_push_fixed_buffer(ctx, found->second.size());
    std::memcpy(buffer, found->second.data(), found->second.size());
    duk_load_function(ctx);
  } else {
    duk_compile_lstring(ctx, DUK_COMPILE_EVAL, source.data(), source.size());
    if (cacheable) {
      if (compiled.size() >= kCachedTexts) compiled.clear();
      duk_dup(ctx, -1);
      duk_dump_function(ctx);
      duk_size_t size = 0;
      const void* data = duk_get_buffer_data(ctx, -1, &size);
      compiled.emplace(source, std::string(static_cast<const char*>(data), size));
      duk_pop(ctx);
    }
  }
  // As an eval from outside any function: the global object is "this".
  duk_push_global_object(ctx);
  duk_call_method(ctx, 0);
}

duk_ret_t runCall(duk_context* ctx, void* udata) {
  auto& call = *static_cast<Call*>(udata);
  switch (call.action) {
    case Action::AddCode:
      duk_compile_lstring(ctx, 0, call.source.data(), call.source.size());
      duk_call(ctx, 0);
      return 1;
    case Action::Compile:
      duk_compile_lstring(ctx, 0, call.source.data(), call.source.size());
      duk_dump_function(ctx);
      return 1;
    case Action::RunBytecode: {
      void* buffer = duk_push_fixed_buffer(ctx, call.bytecode->size());
      std::memcpy(buffer, call.bytecode->data(), call.bytecode->size());
      duk_load_function(ctx);
      duk_call(ctx, 0);
      return 1;
    }
    case Action::FreezeBase:
      freezeBase(ctx);
      duk_push_undefined(ctx);
      return 1;
    case Action::NewScope:
      newScope(ctx, heapOf(ctx));
      duk_push_undefined(ctx);
      return 1;
    default:
      break;
  }
  evalCached(ctx, call.source);
  switch (call.action) {
    case Action::EvalText:
      if (duk_is_null_or_undefined(ctx, -1)) {
        duk_pop(ctx);
        duk_push_string(ctx, "");
        return 1;
      }
      duk_to_string(ctx, -1);
      return 1;
    case Action::EvalNumber:
      readNumber(ctx, call);
      return 1;
    case Action::EvalTruth:
      call.truth = duk_to_boolean(ctx, -1) != 0;
      return 1;
    default:
      return 1;
  }
}

}  // namespace

// Duktape holds text as CESU-8: a character beyond U+FFFF is two encoded
// surrogates.
std::string utf8ToCesu8(std::string_view utf8) { return platform::recode(utf8, "UTF-8", "CESU-8"); }

std::string cesu8ToUtf8(std::string_view cesu8) { return platform::recode(cesu8, "CESU-8", "UTF-8"); }

ScriptEngine::ScriptEngine(std::size_t memoryCap, int timeCapMs) : m_heap(std::make_unique<ScriptHeap>()) {
  m_heap->memoryCap = memoryCap;
  m_heap->timeCap = std::chrono::milliseconds(timeCapMs);
  m_heap->context = duk_create_heap(cappedAlloc, cappedRealloc, cappedFree, m_heap.get(), nullptr);
}

ScriptEngine::~ScriptEngine() {
  if (m_heap->context != nullptr) duk_destroy_heap(m_heap->context);
}

bool ScriptEngine::isValid() const { return m_heap->context != nullptr; }

std::size_t ScriptEngine::memoryInUse() const { return m_heap->memoryInUse; }

namespace {

// Runs one call under the time cap; on success the call's value is left on
// the stack for the caller to read, on failure nothing is.
bool protectedRun(ScriptHeap& heap, Call& call) {
  if (heap.context == nullptr) return false;
  heap.deadline = Clock::now() + heap.timeCap;
  heap.inCall = true;
  const duk_int_t rc = duk_safe_call(heap.context, runCall, &call, 0, 1);
  heap.inCall = false;
  heap.deadline = Clock::time_point::min();
  if (rc == DUK_EXEC_SUCCESS) return true;
  duk_pop(heap.context);
  return false;
}

// Plain ASCII, most of what the program evaluates, reads the same in all
// three encodings and needs no conversion.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string engineSource(const Text& code) {
  if (isAscii(code)) return code;
  return utf8ToCesu8(platform::toUtf8(code));
}

}  // namespace

bool ScriptEngine::addCode(const Text& code) {
  const std::string source = engineSource(code);
  Call call{Action::AddCode, source};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  return true;
}

bool ScriptEngine::eval(const Text& code) {
  const std::string source = engineSource(code);
  Call call{Action::Eval, source};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  return true;
}

Text ScriptEngine::evalText(const Text& code) {
  const std::string source = engineSource(code);
  Call call{Action::EvalText, source};
  if (!protectedRun(*m_heap, call)) return {};
  duk_size_t length = 0;
  const char* value = duk_get_lstring(m_heap->context, -1, &length);
  std::string cesu8 = value != nullptr ? std::string(value, length) : std::string();
  duk_pop(m_heap->context);
  if (isAscii(cesu8)) return cesu8;
  return platform::fromUtf8(cesu8ToUtf8(cesu8));
}

double ScriptEngine::evalNumber(const Text& code) {
  const std::string source = engineSource(code);
  Call call{Action::EvalNumber, source};
  if (!protectedRun(*m_heap, call)) return 0;
  duk_pop(m_heap->context);
  return call.number;
}

bool ScriptEngine::evalTruth(const Text& code) {
  const std::string source = engineSource(code);
  Call call{Action::EvalTruth, source};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  return call.truth;
}

Bytes ScriptEngine::compileProgram(std::string_view utf8Source) {
  const std::string source = utf8ToCesu8(utf8Source);
  Call call{Action::Compile, source};
  if (!protectedRun(*m_heap, call)) return {};
  duk_size_t size = 0;
  const void* data = duk_get_buffer_data(m_heap->context, -1, &size);
  Bytes bytecode;
  if (data != nullptr)
    bytecode.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  duk_pop(m_heap->context);
  return bytecode;
}

bool ScriptEngine::runBytecode(const Bytes& bytecode) {
  if (bytecode.empty()) return false;
  Call call{Action::RunBytecode, {}, &bytecode};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  return true;
}

bool ScriptEngine::freezeBase() {
  Call call{Action::FreezeBase, {}};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  m_heap->collectedLevel = m_heap->memoryInUse;
  return true;
}

bool ScriptEngine::newScope() {
  Call call{Action::NewScope, {}};
  if (!protectedRun(*m_heap, call)) return false;
  duk_pop(m_heap->context);
  return true;
}

}  // namespace quellbo::data
