#pragma once

#include <optional>
#include <string>
#include <string_view>

// The initialization file format as this system reads and edits it. The file
// is taken as bytes; nothing is decoded and nothing is rewritten that the edit
// does not have to change.
//
// - Lines end at "\n"; a "\r" right before it belongs to the line ending. A lone
//   "\r" is an ordinary character. The last line needs no line ending.
// - A UTF-8 byte-order mark at the very start is skipped when reading and kept
//   when editing.
// - Blanks are spaces and tabs. Blanks at the start of a line are skipped.
// - A line whose first character is ";" is a comment.
// - A line whose first character is "[" and that holds a "]" is a section
//   header; the name is the text between them with blanks trimmed, and what
//   follows the "]" is ignored. A "[" line without "]" is ignored.
// - A line holding "=" is a key line: the key name is the text before the first
//   "=" with blanks trimmed (an empty name makes no key); the value is the text
//   after it with leading blanks skipped. Trailing blanks are part of the value,
//   so "7 " stays "7 ". A value that begins and ends with the same quote
//   character (" or ') loses that one pair of quotes. There are no comments
//   after a value.
// - Any other line, and key lines before the first section header, belong to
//   no key and are kept as they are.
// - Section and key names match regardless of ASCII letter case. Sections that
//   appear more than once count as one, in file order: the first key line with
//   the name in any of them is the key. Later duplicates are kept as they are.
namespace platform::ini {

// The value of the key, or nullopt when the section or the key is missing.
[[nodiscard]] std::optional<std::string> FindValue(
    std::string_view content, std::string_view section, std::string_view key);

// The content with the key's value replaced by `value`. Only the value text of
// the key's line changes; when the key is missing, a "key=value" line is added
// after the last key line of the section's first appearance, and when the
// section is missing too, a header and the key line are added at the end.
// Added lines end like the file's first line ("\r\n" or "\n"), or with
// `newFileEnding` when the file has no line ending yet (a new or empty file,
// or one line without an ending). `value` must be one line without
// surrounding blanks or quotes, so that FindValue reads it back unchanged.
[[nodiscard]] std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
    std::string_view value, std::string_view newFileEnding = "\n");

} // namespace platform::ini
