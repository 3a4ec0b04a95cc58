#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ravel {

// A regular file opened for reading; folders and missing paths are refused with a reason.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  [[nodiscard]] bool Open(const std::filesystem::path& file);
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // Up to n bytes; 0 at the end of the file or after a failed read.
  [[nodiscard]] std::size_t Read(void* into, std::size_t n);
  // Fills `into` unless the file ends or a read fails first; returns the bytes read.
  [[nodiscard]] std::size_t ReadFull(void* into, std::size_t n);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

// The whole of a small file; nothing, with why in `why`, when it cannot be read or is larger
// than maxBytes.
[[nodiscard]] std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::uint64_t maxBytes,
                                                       std::string& why);

// Writes a file beside the target and renames it over the target only when everything was
// written and flushed, so a failed save leaves the old file as it was.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();  // removes the temporary file unless committed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  [[nodiscard]] bool Open();
  [[nodiscard]] bool Write(const void* data, std::size_t n);
  [[nodiscard]] bool Commit();
  // Why the save failed, naming the file.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what, int err);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
  std::string error_;
};

// Appends to an existing regular file. Unless committed, the file is cut back to its old
// length, so a failed append leaves the old content as it was.
class FileAppender {
 public:
  explicit FileAppender(std::filesystem::path target);
  ~FileAppender();
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // False when the file is missing (missing() tells), not a regular file or not writable.
  [[nodiscard]] bool Open();
  [[nodiscard]] bool missing() const { return missing_; }
  // True when the old content is empty or its last byte is a line feed.
  [[nodiscard]] bool EndsWithLineFeed() const { return endsWithLineFeed_; }
  [[nodiscard]] bool Write(const void* data, std::size_t n);
  // Flushes the appended bytes to the disk.
  [[nodiscard]] bool Commit();
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what, int err);

  std::filesystem::path target_;
  int fd_ = -1;
  std::uint64_t oldSize_ = 0;
  bool missing_ = false;
  bool endsWithLineFeed_ = true;
  bool committed_ = false;
  std::string error_;
};

}  // namespace ravel
