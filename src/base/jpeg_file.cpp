#include "base/jpeg_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>
#include <string_view>


namespace lumbrix {

namespace {

// libjpeg's default error exit ends the process; ours jumps back instead.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, mgr->message);
  std::longjmp(mgr->jump, 1);
}

void QuietMessage(j_common_ptr) {}

// An output buffer of our own: libjpeg's memory destination frees its old
// buffer when it grows but leaves the caller pointing at it, so an error after
// growing freed it twice. Here the one pointer is always the live buffer, and
// the caller frees it on every path.
struct GrowingDestination {
  jpeg_destination_mgr pub;
  unsigned char* data;
  std::size_t capacity;
  std::size_t size;
};

GrowingDestination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<GrowingDestination*>(cinfo->dest); }

void Grow(j_compress_ptr cinfo) {
  GrowingDestination* d = DestinationOf(cinfo);
  const std::size_t used = d->capacity;
  const std::size_t wanted = d->capacity ? d->capacity * 2 : 65536;
  auto* bigger = static_cast<unsigned char*>(std::realloc(d->data, wanted));
  if (bigger == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);  // d->data stays valid and owned
  d->data = bigger;
  d->capacity = wanted;
  d->pub.next_output_byte = bigger + used;
  d->pub.free_in_buffer = wanted - used;
}

void InitDestination(j_compress_ptr cinfo) {
  if (DestinationOf(cinfo)->capacity == 0) Grow(cinfo);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  Grow(cinfo);  // the whole buffer is full: keep it and add room
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  GrowingDestination* d = DestinationOf(cinfo);
  d->size = d->capacity - d->pub.free_in_buffer;
}

bool SetError(std::string* error, std::string_view text) {
  if (error) *error = std::string(text);
  return false;
}

// Kept free of C++ objects with destructors: longjmp must not skip any.
bool Encode(const std::uint8_t* rgb, int width, int height, std::size_t stride, int quality,
            GrowingDestination* dest, char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager mgr;
  cinfo.err = jpeg_std_error(&mgr.pub);
  mgr.pub.error_exit = ErrorExit;
  mgr.pub.output_message = QuietMessage;
  mgr.message[0] = '\0';
  if (setjmp(mgr.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", mgr.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  cinfo.dest = &dest->pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpegRows(const std::uint8_t* rgb, int width, int height, int bytesPerLine, int quality,
                    std::vector<std::uint8_t>* out, std::string* error) {
  if (out == nullptr) return SetError(error, "no output buffer");
  out->clear();
  if (rgb == nullptr) return SetError(error, "no picture");
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return SetError(error, "picture size out of range for JPEG");
  if (static_cast<long long>(bytesPerLine) < static_cast<long long>(width) * 3)
    return SetError(error, "rows shorter than the picture is wide");
  if (quality < 1 || quality > 100) return SetError(error, "JPEG quality must be 1 to 100");

  GrowingDestination dest{};
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = Encode(rgb, width, height, static_cast<std::size_t>(bytesPerLine), quality, &dest, message);
  if (ok && dest.data) out->assign(dest.data, dest.data + dest.size);
  std::free(dest.data);
  if (!ok) return SetError(error, std::string("JPEG encoding failed: ") + message);
  return true;
}

}  // namespace lumbrix
