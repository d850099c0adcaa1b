/* Table rows for the CGI's own reading of a request: the origin checks and the escaping of
 * links. Exits 1 at the first row that fails. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cgi_input.h"

static int failures = 0;

static void Expect(int got, int want, const char* what) {
  if (got != want) {
    fprintf(stderr, "FAIL: %s: got %d, want %d\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  static const struct {
    const char *origin, *referer;
    int origin_ok, referer_ok;
  } kOrigins[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/kvr/store.cgi", 1, 1},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080", 1, 1},
      {"http://127.0.0.1:80800", "http://127.0.0.1:8080.evil.example/", 0, 0},
      {"http://evil.example", "http://evil.example/http://127.0.0.1:8080", 0, 0},
      {"null", "https://127.0.0.1:8080/", 0, 0},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080@evil.example/", 0, 0},
  };
  static const struct {
    const char *query, *escaped;
  } kQueries[] = {
      {"?page=machine&name=Lo#om", "?page=machine&name=Lo%23om"},
      {"?page=file&style=a;b&name=x?y", "?page=file&style=a%3bb&name=x%3fy"},
      {"?name=%25%2b%26", "?name=%25%2b%26"},
  };
  size_t i;
  for (i = 0; i < sizeof kOrigins / sizeof kOrigins[0]; ++i) {
    Expect(OriginMatches(kOrigins[i].origin, "http://127.0.0.1:8080"), kOrigins[i].origin_ok,
           kOrigins[i].origin);
    Expect(RefererMatches(kOrigins[i].referer, "http://127.0.0.1:8080"), kOrigins[i].referer_ok,
           kOrigins[i].referer);
  }
  Expect(OriginMatches(NULL, "http://h"), 0, "no Origin");
  Expect(RefererMatches(NULL, "http://h"), 0, "no Referer");
  for (i = 0; i < sizeof kQueries / sizeof kQueries[0]; ++i) {
    char* escaped = EscapeQueryExtras(kQueries[i].query);
    Expect(escaped != NULL && strcmp(escaped, kQueries[i].escaped) == 0, 1, kQueries[i].query);
    free(escaped);
  }
  return failures == 0 ? 0 : 1;
}
