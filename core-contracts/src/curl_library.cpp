/*
 * Opens libcurl at run time and fills a table of pointers to its functions. The first call of
 * curl_library does the loading under a once flag and publishes the table through an atomic
 * pointer; later calls repeat that outcome, so a failed load is not tried again. curl() skips the
 * flag and reads the pointer directly, which is why it may be called only after curl_library has
 * answered non-null.
 */
#include "curl_library.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace quorvel::core::http::detail {

namespace {

// Stays null after a failed load. The release store and acquire loads let a thread that sees the
// pointer also see the filled table.
std::atomic<const CurlLibrary*> loaded{nullptr};

// F is deduced from the table's field, so the cast gives dlsym's untyped address the signature
// declared in curl.h.
template <class F>
bool find(void* handle, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(handle, name));
  return into != nullptr;
}

// The library's functions, or the name of the first one it lacks.
const CurlLibrary* load(std::string& why) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
  // libcurl's symbols from resolving references in libraries loaded afterwards.
  void* handle = ::dlopen(QUORVEL_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    why = text != nullptr ? text : "it could not be loaded";
    return nullptr;
  }
  // Kept for the life of the process, as a linked library would be.
  auto* lib = new CurlLibrary{};
  // The chain stops at the first missing symbol and the partial table is discarded, so a published
  // table has every pointer set.
  const bool all = find(handle, "curl_global_init", lib->global_init) &&
                   find(handle, "curl_easy_strerror", lib->easy_strerror) &&
                   find(handle, "curl_easy_init", lib->easy_init) &&
                   find(handle, "curl_easy_cleanup", lib->easy_cleanup) &&
                   find(handle, "curl_easy_setopt", lib->easy_setopt) &&
                   find(handle, "curl_easy_perform", lib->easy_perform) &&
                   find(handle, "curl_easy_getinfo", lib->easy_getinfo) && find(handle, "curl_url", lib->url) &&
                   find(handle, "curl_url_cleanup", lib->url_cleanup) && find(handle, "curl_url_set", lib->url_set) &&
                   find(handle, "curl_url_get", lib->url_get) &&
                   find(handle, "curl_url_strerror", lib->url_strerror) &&
                   find(handle, "curl_slist_append", lib->slist_append) &&
                   find(handle, "curl_slist_free_all", lib->slist_free_all) && find(handle, "curl_free", lib->free) &&
                   find(handle, "curl_multi_init", lib->multi_init) &&
                   find(handle, "curl_multi_cleanup", lib->multi_cleanup) &&
                   find(handle, "curl_multi_add_handle", lib->multi_add_handle) &&
                   find(handle, "curl_multi_remove_handle", lib->multi_remove_handle) &&
                   find(handle, "curl_multi_perform", lib->multi_perform) &&
                   find(handle, "curl_multi_info_read", lib->multi_info_read) &&
                   find(handle, "curl_multi_poll", lib->multi_poll);
  if (!all) {
    why = "it lacks functions this program calls";
    delete lib;
    return nullptr;
  }
  const CURLcode code = lib->global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    // Copied before the delete, because the call goes through the table.
    why = lib->easy_strerror(code);
    delete lib;
    return nullptr;
  }
  return lib;
}

}  // namespace

const CurlLibrary* curl_library(std::string& why) {
  static std::once_flag once;
  // Written only inside call_once, so reading it afterwards needs no lock.
  static std::string failure;
  std::call_once(once, [] { loaded.store(load(failure), std::memory_order_release); });
  const CurlLibrary* lib = loaded.load(std::memory_order_acquire);
  if (lib == nullptr) why = failure;
  return lib;
}

const CurlLibrary& curl() { return *loaded.load(std::memory_order_acquire); }

}  // namespace quorvel::core::http::detail
