// libcurl and the thirty libraries it brings are loaded on the first call of
// one of its functions, not at start: most runs of the main window make their
// first request only after the window shows. The functions below stand in
// for libcurl's own with the same signatures; each hands on to the real one.
// When the library cannot be loaded, each fails as libcurl fails.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

void* library() {
  static void* handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) std::fprintf(stderr, "quellbo: cannot load libcurl: %s\n", dlerror());
  });
  return handle;
}

// The real function of that name, or nullptr.
template <typename Function>
Function* real(const char* name) {
  void* handle = library();
  return handle == nullptr ? nullptr : reinterpret_cast<Function*>(dlsym(handle, name));
}

#define QUELLBO_REAL(name) static auto* const f = real<decltype(name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  QUELLBO_REAL(curl_global_init);
  return f != nullptr ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  QUELLBO_REAL(curl_easy_init);
  return f != nullptr ? f() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  QUELLBO_REAL(curl_easy_cleanup);
  if (f != nullptr) f(handle);
}

// The one value after the option has the type its number says.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  QUELLBO_REAL(curl_easy_setopt);
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, option);
  CURLcode result = CURLE_OK;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = f(handle, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = f(handle, option, va_arg(values, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = f(handle, option, va_arg(values, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = f(handle, option, va_arg(values, curl_off_t));
  } else {
    result = f(handle, option, va_arg(values, void*));
  }
  va_end(values);
  return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  QUELLBO_REAL(curl_easy_getinfo);
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list values;
  va_start(values, info);
  const CURLcode result = f(handle, info, va_arg(values, void*));
  va_end(values);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) {
  QUELLBO_REAL(curl_easy_perform);
  return f != nullptr ? f(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  QUELLBO_REAL(curl_easy_strerror);
  return f != nullptr ? f(code) : "libcurl could not be loaded";
}

void curl_free(void* pointer) {
  QUELLBO_REAL(curl_free);
  if (f != nullptr) f(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  QUELLBO_REAL(curl_slist_append);
  return f != nullptr ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  QUELLBO_REAL(curl_slist_free_all);
  if (f != nullptr) f(list);
}

CURLM* curl_multi_init() {
  QUELLBO_REAL(curl_multi_init);
  return f != nullptr ? f() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  QUELLBO_REAL(curl_multi_cleanup);
  return f != nullptr ? f(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  QUELLBO_REAL(curl_multi_add_handle);
  return f != nullptr ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  QUELLBO_REAL(curl_multi_remove_handle);
  return f != nullptr ? f(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  QUELLBO_REAL(curl_multi_perform);
  return f != nullptr ? f(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
  QUELLBO_REAL(curl_multi_poll);
  return f != nullptr ? f(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  QUELLBO_REAL(curl_multi_info_read);
  return f != nullptr ? f(multi, left) : nullptr;
}

CURLU* curl_url() {
  QUELLBO_REAL(curl_url);
  return f != nullptr ? f() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  QUELLBO_REAL(curl_url_cleanup);
  if (f != nullptr) f(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  QUELLBO_REAL(curl_url_get);
  return f != nullptr ? f(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  QUELLBO_REAL(curl_url_set);
  return f != nullptr ? f(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
