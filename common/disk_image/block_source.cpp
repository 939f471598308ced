#include "common/disk_image/block_source.h"

#include <cstdio>
#include <type_traits>

namespace pexa::disk_image {

namespace {

// The Sleuth Kit keeps its image state in TSK_IMG_INFO and hands that pointer to the callbacks: the
// source rides behind it in one object, owned through that pointer until Close.
struct SourceImage {
  TSK_IMG_INFO info;
  BlockSource* source;
};
static_assert(std::is_standard_layout_v<SourceImage>);

SourceImage* Of(TSK_IMG_INFO* image) {
  return reinterpret_cast<SourceImage*>(image);
}

ssize_t Read(TSK_IMG_INFO* image, TSK_OFF_T offset, char* buffer, size_t length) {
  if (offset < 0) {
    return -1;
  }
  return Of(image)->source->ReadAt(static_cast<std::uint64_t>(offset), buffer, length);
}

void Close(TSK_IMG_INFO* image) {
  const std::unique_ptr<SourceImage> owned(Of(image));
  const std::unique_ptr<BlockSource> source(owned->source);
}

void Describe(TSK_IMG_INFO* /*image*/, FILE* out) {
  std::fputs("image read through a library below The Sleuth Kit\n", out);
}

}  // namespace

TskImage ImageOverSource(std::unique_ptr<BlockSource> source) {
  auto image = std::make_unique<SourceImage>();
  const auto size = static_cast<TSK_OFF_T>(source->Size());
  TSK_IMG_INFO* opened = tsk_img_open_external(image.get(), size, 512, Read, Close, Describe);
  if (opened == nullptr) {
    return nullptr;
  }
  // Both are owned by the TSK handle from here on, and freed by Close.
  image->source = source.release();
  static_cast<void>(image.release());
  return TskImage(opened);
}

}  // namespace pexa::disk_image
