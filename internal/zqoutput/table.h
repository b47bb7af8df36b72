#pragma once
// Boxed tables for the default output format. A row record declares its columns
// once, in a static member function:
//
//   struct DriveGroupTableData {
//       int32_t DgId;
//       std::string Mode;
//       static constexpr auto TableColumns() {
//           return std::tuple{zqoutput::Col("DG ID", &DriveGroupTableData::DgId),
//                             zqoutput::Col("Mode", &DriveGroupTableData::Mode)};
//       }
//   };
//
// A column reads its cell through a member pointer or any callable taking the row.
// The cell's form follows the type read: text and unsigned integers as they are,
// bools as "Yes"/"No", signed integers abbreviated (1.5K, 2.3M) and right-aligned.
// Pure: no protobuf, no locale, nothing written except to the stream handed in.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace zqoutput {

// One rendered cell: its text (may hold line breaks) and its alignment.
struct TableCell {
    std::string text;
    bool right_aligned = false;
};

// Cell forms by member type.
TableCell MakeCell(std::string_view text);
TableCell MakeCell(const std::string& text);
TableCell MakeCell(const char* text);
TableCell MakeCell(bool value);
TableCell MakeCell(int32_t value);
TableCell MakeCell(int64_t value);
TableCell MakeCell(uint32_t value);
TableCell MakeCell(uint64_t value);

// A table column: its title (as declared, before display form) and how to read it.
template <typename Get>
struct Column {
    std::string_view header;
    Get get;
};

// Declares a column from a member pointer or a callable `Row -> value`.
template <typename Get>
constexpr Column<Get> Col(std::string_view header, Get get) {
    return Column<Get>{header, get};
}

// A signed integer as a table shows it: plain below a magnitude of 1000, else the
// leading thousands group, one more digit and K/M/B/T (1500 -> "1.5K"). Groups
// beyond T are shown in plain decimal.
std::string AbbreviateSigned(int64_t value);

// The display form of a column title: '_' and most '.' become blanks, trimmed,
// upper-cased ("Device Path" -> "DEVICE PATH", "NQN/WWID" unchanged).
std::string HeaderDisplayForm(std::string_view header);

// A cell text re-flowed word by word so that its lines keep within `limit` bytes
// where words allow; `limit` <= 0 leaves the text unchanged.
std::string WrapCellText(const std::string& text, int limit);

// Terminal columns taken by `text`: wide characters count two, combining marks and
// ANSI escape sequences none, undecodable bytes one each.
int DisplayWidth(std::string_view text);

// Draws a table from titles (declared form) and rows of cells. Returns "" when
// there are no rows. `limit` > 0 wraps cell texts longer than it; `row_lines`
// draws a border line between data rows.
std::string RenderTableCells(const std::vector<std::string>& headers, const std::vector<std::vector<TableCell>>& rows,
                             int limit, bool row_lines);

// Draws `rows` as a boxed table, titles from Row::TableColumns(). Empty rows give "".
template <typename Row>
std::string RenderTable(const std::vector<Row>& rows, int limit, bool row_lines) {
    if (rows.empty()) {
        return {};
    }
    const auto columns = Row::TableColumns();
    std::vector<std::string> headers;
    std::apply([&](const auto&... col) { (headers.emplace_back(col.header), ...); }, columns);
    std::vector<std::vector<TableCell>> cells;
    cells.reserve(rows.size());
    for (const Row& row : rows) {
        std::vector<TableCell> line;
        line.reserve(headers.size());
        std::apply([&](const auto&... col) { (line.push_back(MakeCell(std::invoke(col.get, row))), ...); }, columns);
        cells.push_back(std::move(line));
    }
    return RenderTableCells(headers, cells, limit, row_lines);
}

// Writes RenderTable(rows, limit, row_lines) to `out`; nothing at all for no rows.
template <typename Row>
void PrintTable(std::ostream& out, const std::vector<Row>& rows, int limit, bool row_lines) {
    out << RenderTable(rows, limit, row_lines);
}

}  // namespace zqoutput
