#pragma once
// The state of a select prompt's option list: the filter typed so far, the
// options it keeps, the cursor and the page of options shown around it.
// Positions given out are always positions in the full option list, never in
// the filtered view, so a choice made after filtering names the right option.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace prompt {

class ListView {
public:
    ListView(const std::vector<std::string>& options, size_t page_size);

    const std::string& filter() const { return m_filter; }
    // Appends typed text to the filter; the cursor goes back to the first kept option.
    void Type(const std::string& text);
    // Removes the filter's last character (a whole UTF-8 character).
    void Backspace();
    // Move the cursor, wrapping around at either end of the kept options.
    void Up();
    void Down();

    // Positions (in the full list) of the options the filter keeps, in list order.
    const std::vector<size_t>& kept() const { return m_kept; }
    // The option under the cursor, or none when the filter keeps nothing.
    std::optional<size_t> current() const;
    // The kept options on the page shown (at most the page size), and the cursor's
    // index within them.
    std::vector<size_t> page() const;
    size_t cursor_on_page() const { return m_cursor - m_top; }

private:
    void Refilter();
    void Scroll();

    std::vector<std::string> m_folded;  // lower-cased options, for matching
    size_t m_page_size;
    std::string m_filter;
    std::vector<size_t> m_kept;
    size_t m_cursor = 0;  // index into m_kept
    size_t m_top = 0;     // index into m_kept of the first row on the page
};

// ASCII letters lower-cased; other bytes unchanged.
std::string FoldCase(const std::string& text);

}  // namespace prompt
