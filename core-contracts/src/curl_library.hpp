#pragma once
// libcurl, loaded the first time the program makes an HTTP request. Linked
// in, it brings two dozen libraries of its own (TLS, Kerberos, LDAP, SSH,
// IDN, ...) that every start would load and relocate before main() and keep
// mapped, while most runs of the app make no request at all.

#include <curl/curl.h>

#include <string>

namespace quorvel::core::http::detail {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_free) free;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
};

// The library, loaded and set up (curl_global_init) once; null, with the
// reason in `why`, when it could not be.
const CurlLibrary* curl_library(std::string& why);
// The loaded library, once curl_library has answered one.
const CurlLibrary& curl();

}  // namespace quorvel::core::http::detail
