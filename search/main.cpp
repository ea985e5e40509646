/*
 * Runs one fixed search and prints the result; the exit code is 1 without a usable client or on a
 * search error, otherwise 0.
 */
#include "search/rendering.h"
#include "search/search_client.h"
#include "support/guarded.h"

/// One search, by which an operator can check the key.
int main() {
  using namespace orrivane;
  console::line("Testing Orrivane Search Client v2.0");
  const OrrivaneSearchClient* client = nullptr;
  // If this throws, client stays null, hence the pointer test below.
  guarded("[SEARCH ERROR]: ", [&] { client = get_search_client(); });
  if (!client || !client->is_available()) {
    console::line("Search is not available: check TAVILY_API_KEY in orrivane_config.");
    return 1;
  }
  const SearchResult result = client->search("Is Toyota expanding their Alabama plant?");
  console::line(format_verdict_display(result));
  return result.error ? 1 : 0;
}
