/*
 * Turns file_error values into std::error_code and words them, and entry kinds, for messages.
 * make_error_code() pairs the enum's number with the category object, whose message() casts the
 * number back to choose the text.
 */
#include "os/files.h"

namespace rowlark::os {

namespace {

class category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "rowlark-file"; }
  std::string message(int value) const override {
    switch (static_cast<file_error>(value)) {
      case file_error::in_use:
        return "it is open in another program; close it and try again";
      case file_error::not_regular:
        return "it is not a regular file";
    }
    return "unknown error";
  }
};

}  // namespace

const std::error_category& file_error_category() {
  // One object for the whole program: categories compare by address, so a second one would make
  // codes with the same number unequal.
  static const category c;
  return c;
}

std::error_code make_error_code(file_error e) {
  return {static_cast<int>(e), file_error_category()};
}

std::string kind_text(entry_kind kind) {
  switch (kind) {
    case entry_kind::missing:
      return "no file";
    case entry_kind::regular:
      return "a regular file";
    case entry_kind::link:
      return "a symbolic link";
    case entry_kind::folder:
      return "a folder";
    case entry_kind::device:
      return "a device";
    case entry_kind::character_device:
      return "a character device";
    case entry_kind::block_device:
      return "a block device";
    case entry_kind::fifo:
      return "a FIFO";
    case entry_kind::socket:
      return "a socket";
    // Shares the general wording below with a value outside the enum.
    case entry_kind::other:
      break;
  }
  return "a special file";
}

}  // namespace rowlark::os
