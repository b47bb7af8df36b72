/*
 * Keeps a select prompt's list state. Options are lower-cased once at construction, and each
 * change to the filter rebuilds the kept positions and resets the cursor and page to the top. Up
 * and Down move a cursor that indexes the kept list, and Scroll keeps the page window starting at
 * m_top around it.
 */
#include "internal/prompt/list_view.h"

#include <algorithm>

namespace prompt {

// Only ASCII A-Z change, so multibyte UTF-8 keeps its bytes and the folded text has the same byte
// length.
std::string FoldCase(const std::string& text) {
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

ListView::ListView(const std::vector<std::string>& options, size_t page_size)
    : m_page_size(std::max<size_t>(page_size, 1)) {
    m_folded.reserve(options.size());
    for (const auto& option : options) {
        m_folded.push_back(FoldCase(option));
    }
    Refilter();
}

void ListView::Type(const std::string& text) {
    m_filter += text;
    Refilter();
}

void ListView::Backspace() {
    if (m_filter.empty()) {
        return;
    }
    size_t end = m_filter.size() - 1;
    // Walks back over continuation bytes to the lead byte. For "aé" (61 c3 a9), end moves from 2
    // to 1, and erasing from there leaves "a".
    while (end > 0 && (static_cast<unsigned char>(m_filter[end]) & 0xc0) == 0x80) {
        --end;
    }
    m_filter.erase(end);
    Refilter();
}

void ListView::Up() {
    if (m_kept.empty()) {
        return;
    }
    // Wraps around: Up from the first kept option goes to the last.
    m_cursor = m_cursor == 0 ? m_kept.size() - 1 : m_cursor - 1;
    Scroll();
}

void ListView::Down() {
    if (m_kept.empty()) {
        return;
    }
    m_cursor = m_cursor + 1 == m_kept.size() ? 0 : m_cursor + 1;
    Scroll();
}

std::optional<size_t> ListView::current() const {
    if (m_kept.empty()) {
        return std::nullopt;
    }
    return m_kept[m_cursor];
}

std::vector<size_t> ListView::page() const {
    // Takes rows from m_top up to m_top plus the page size, cut at the end. With 10 kept, page
    // size 7 and m_top 5, that gives kept entries 5 to 9.
    size_t end = std::min(m_top + m_page_size, m_kept.size());
    return std::vector<size_t>(m_kept.begin() + static_cast<std::ptrdiff_t>(m_top),
                               m_kept.begin() + static_cast<std::ptrdiff_t>(end));
}

void ListView::Refilter() {
    std::string needle = FoldCase(m_filter);
    m_kept.clear();
    for (size_t i = 0; i < m_folded.size(); ++i) {
        // An empty filter keeps every option, since find of an empty string returns 0.
        if (m_folded[i].find(needle) != std::string::npos) {
            m_kept.push_back(i);
        }
    }
    m_cursor = 0;
    m_top = 0;
}

void ListView::Scroll() {
    if (m_cursor < m_top) {
        m_top = m_cursor;
    } else if (m_cursor >= m_top + m_page_size) {
        // A cursor below the window lands on its bottom row: cursor 8 with page size 7 gives m_top
        // 2, showing kept entries 2 to 8.
        m_top = m_cursor + 1 - m_page_size;
    }
}

}  // namespace prompt
