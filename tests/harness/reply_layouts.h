#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

/// The layouts in which models write the place that a prompt asks for: the prompt's own, and the markdown that models
/// write as often (emphasis, headings, bullets, numbers, the answer on the next line). Every reader of a place is run
/// over these, so that each layout gives the code that it holds.
namespace orrivane::test {

struct Layout {
  std::string_view name;
  std::string_view form;
};

/// A key and its value: "CLASSIFICATION: INTENT", "- **CLASSIFICATION:** INTENT", "### CLASSIFICATION" over it.
const std::vector<Layout>& key_layouts();
/// `layout` with `key` (without its colon) and `value` in their places.
std::string keyed(const Layout& layout, std::string_view key, std::string_view value);

/// A mark on a line of its own, or a block that closes the reply: "[NARRATIVE_COMPLETE]", "**[NARRATIVE_COMPLETE]**".
const std::vector<Layout>& mark_layouts();
std::string marked(const Layout& layout, std::string_view mark);

/// A narrative in three steps, as the universalization test asks for it and as models lay it out instead.
const std::vector<Layout>& step_layouts();
/// `layout` with what each of the three steps says.
std::string stepped(const Layout& layout, const std::array<std::string_view, 3>& steps);

}  // namespace orrivane::test
