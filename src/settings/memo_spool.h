#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravel {

// The memo's lines on disk, one file in the program's folder, so a long shift's log costs no
// memory, the window may keep only the recent lines, and a crash leaves the lines for the next
// start. Each line is appended with one system call to a descriptor opened with O_APPEND, so
// a line is whole or absent. The file is locked while open: a second program on the same
// folder is refused instead of taking the lines of a running one.
class MemoSpool {
 public:
  MemoSpool() = default;
  ~MemoSpool();
  MemoSpool(const MemoSpool&) = delete;
  MemoSpool& operator=(const MemoSpool&) = delete;

  // Opens the spool file, creating it when missing. Lines already in it (a run that did not
  // close) are kept and counted. Returns why it cannot be used; Append then does nothing.
  [[nodiscard]] std::optional<std::string> Open(const std::filesystem::path& file);

  // Adds text and "\n". The first failure (full disk, file size limit) is returned for the
  // memo; the spool stops there, with no part of the failed line left, and later calls do
  // nothing.
  [[nodiscard]] std::optional<std::string> Append(std::string_view text);

  // Hands the spooled text to sink in chunks of at most 128 KiB, every line ended by CR LF
  // (a last line without its end gets one). False when reading fails (error says why) or
  // sink returns false.
  [[nodiscard]] bool CopyTo(const std::function<bool(std::string_view)>& sink, std::string& error) const;

  // Empties the file; the lines are kept elsewhere now.
  [[nodiscard]] bool Clear(std::string& error);

  // Deletes the file and closes the spool; its lines are in a log now.
  void Remove();

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The memo lines held, counting those inside a text with line breaks.
  [[nodiscard]] std::uint64_t LineCount() const { return lines_; }
  // Why Append stopped; empty while it works.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  [[nodiscard]] std::string Describe(const char* what, int err) const;
  [[nodiscard]] bool CountLines(std::string& error);

  std::filesystem::path file_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t lines_ = 0;
  std::string failure_;
};

}  // namespace ravel
