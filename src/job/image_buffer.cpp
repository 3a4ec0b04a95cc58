#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "job/job.h"

namespace ravel {
namespace {

// A buffer of several megabytes asks for transparent huge pages: filling the 10 MB main
// flash buffer then costs a few page faults instead of thousands.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uint8_t* Allocate(std::size_t size) {
  void* bytes = nullptr;
  if (size >= kHugePage) {
    const std::size_t whole = (size + kHugePage - 1) & ~(kHugePage - 1);
    bytes = std::aligned_alloc(kHugePage, whole);
    if (bytes != nullptr) (void)::madvise(bytes, whole, MADV_HUGEPAGE);
  } else {
    bytes = std::malloc(size == 0 ? 1 : size);
  }
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(bytes);
}

}  // namespace

ImageBuffer::ImageBuffer(std::size_t size) : size_(size), bytes_(Allocate(size)) { Fill(kBlank); }

void ImageBuffer::Release::operator()(std::uint8_t* bytes) const { std::free(bytes); }

}  // namespace ravel
