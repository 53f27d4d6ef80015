// libjpeg glue. libjpeg reports errors by calling an error exit that must not return; ours
// long-jumps back into the core that started the run. To keep that jump sound, the functions
// holding the jump point have only trivially destructible locals, and the callbacks that call into
// C++ (the stream io) catch every exception first and take the error exit only after the catch
// block has ended, so no jump ever crosses a live C++ object or an active exception.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Ours first: libjpeg's headers define TRUE and FALSE as macros, which must not reach the
// suite's own declarations of those names.
#include "host/img_log.h"
#include "jpeg_core.h"

#include <jpeglib.h>
#include <jerror.h>

namespace vlmimg {
namespace {

constexpr std::size_t kIoBufferSize = 4096;
// A progressive file may hold any number of scans; hostile files use that to make a decode run
// for minutes. Real pictures have a dozen or so.
constexpr int kMaxScans = 1000;
// Working memory libjpeg may take for one picture (coefficient buffers of progressive files).
constexpr long kMaxCodecMemory = 1024L << 20;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  // The run answers only null or false; libjpeg's own words go to the diagnostics.
  char message[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, message);
  DebugFromCallback("libjpeg stopped:", message);
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// The library would print warnings to stderr; a library of ours stays silent.
void JpegSilentOutput(j_common_ptr) {}

jpeg_error_mgr* SetupErrors(JpegErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  err->pub.output_message = JpegSilentOutput;
  return &err->pub;
}

void LimitScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    ERREXIT(cinfo, JERR_NOT_COMPILED);
}

// ---- source manager --------------------------------------------------------------------------

struct StreamSource {
  jpeg_source_mgr pub;
  CodecStream* stream;
  JOCTET* buffer;
  boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = TRUE; }

// Returns the count read, or SIZE_MAX when the stream threw.
std::size_t GuardedIo(CodecStream* stream, void* buffer, std::size_t length) {
  try {
    return stream->io(stream, buffer, length);
  } catch (...) {
    return SIZE_MAX;
  }
}

// After the end of the data the decoder gets an end marker, with a warning, as often as it asks:
// a truncated picture decodes as far as it goes.
void SupplyEndMarker(j_decompress_ptr cinfo, StreamSource* src) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->buffer[0] = 0xFF;
  src->buffer[1] = JPEG_EOI;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = 2;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  CodecStream* stream = src->stream;
  if (stream->memory) {
    // The whole input in one piece, read where it lies.
    if (!src->startOfFile) {
      SupplyEndMarker(cinfo, src);
      return TRUE;
    }
    if (stream->memoryLength == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    src->pub.next_input_byte = stream->memory;
    src->pub.bytes_in_buffer = stream->memoryLength;
    src->startOfFile = FALSE;
    return TRUE;
  }
  std::size_t n = GuardedIo(stream, src->buffer, kIoBufferSize);
  if (n == SIZE_MAX) ERREXIT(cinfo, JERR_FILE_READ);
  if (n == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    SupplyEndMarker(cinfo, src);
    return TRUE;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void jpeg_stream_src(j_decompress_ptr cinfo, CodecStream* stream) {
  if (!cinfo->src) {
    auto* src = static_cast<StreamSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kIoBufferSize));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->stream = stream;
}

// ---- destination manager ---------------------------------------------------------------------

struct StreamDest {
  jpeg_destination_mgr pub;
  CodecStream* stream;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDest*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kIoBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDest*>(cinfo->dest);
  if (GuardedIo(dest->stream, dest->buffer, kIoBufferSize) != kIoBufferSize) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kIoBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDest*>(cinfo->dest);
  const std::size_t n = kIoBufferSize - dest->pub.free_in_buffer;
  if (n > 0 && GuardedIo(dest->stream, dest->buffer, n) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void jpeg_stream_dest(j_compress_ptr cinfo, CodecStream* stream) {
  if (!cinfo->dest) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamDest)));
  }
  auto* dest = reinterpret_cast<StreamDest*>(cinfo->dest);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->stream = stream;
}

// ---- decoding --------------------------------------------------------------------------------

BYTE* MallocBlock(std::size_t bytes) { return static_cast<BYTE*>(std::malloc(bytes)); }
void FreeBlock(BYTE* block) { std::free(block); }

void PrepareDecode(j_decompress_ptr cinfo) {
  if (!ImageSizeAcceptable(cinfo->image_width, cinfo->image_height, 3)) ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK)
    cinfo->out_color_space = JCS_CMYK;
  else if (cinfo->num_components != 1 && cinfo->num_components != 3)
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
}

// Grey and colour pictures come out of libjpeg as 3-byte pixels in the order the layout keeps,
// straight into their rows; CMYK comes out as ink and is converted row by row.
bool DecodesInPlace(j_decompress_ptr cinfo, const DecodeLayout& layout) {
  if (cinfo->out_color_space == JCS_CMYK) return false;
  cinfo->out_color_space = layout.dib ? JCS_EXT_BGR : JCS_RGB;
  return true;
}

// The smallest n/8 at which the output still covers the size asked for; libjpeg rounds the scaled
// dimensions up, so the check below holds for the size it will really produce. The scales between
// the powers of two give pixels that stand for overlapping parts of a block.
void ChooseScale(j_decompress_ptr cinfo, DecodeCover cover) {
  cinfo->scale_denom = 8;
  for (unsigned n = 1; n <= 8; n = cover.wholeBlocks ? 2 * n : n + 1) {
    cinfo->scale_num = n;
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_width >= JDIMENSION(cover.width) && cinfo->output_height >= JDIMENSION(cover.height)) return;
  }
}

}  // namespace

std::size_t CodecStreamRead(CodecStream* self, void* buffer, std::size_t length) {
  return self->file->Read(buffer, length);
}

std::size_t CodecStreamWrite(CodecStream* self, void* buffer, std::size_t length) {
  self->file->Write(buffer, length);
  return length;
}

const DecodeLayout kPackedRgbLayout{false, MallocBlock, FreeBlock};

BYTE* DecodeJpegCore(CodecStream* stream, int* width, int* height, const DecodeLayout& layout, DecodeCover cover) {
  *width = *height = 0;
  jpeg_decompress_struct cinfo;
  JpegErrorManager jerr;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  BYTE* volatile pixels = nullptr;
  cinfo.err = SetupErrors(&jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (pixels) layout.release(pixels);
    *width = *height = 0;
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxCodecMemory;
  progress.progress_monitor = LimitScans;
  cinfo.progress = &progress;
  jpeg_stream_src(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  PrepareDecode(&cinfo);
  if (cover.width > 0 && cover.height > 0) ChooseScale(&cinfo, cover);
  const bool inPlace = DecodesInPlace(&cinfo, layout);
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  if (!ImageSizeAcceptable(w, h, 3)) ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
  const std::size_t rowBytes = std::size_t(w) * 3;
  const std::size_t stride = layout.dib ? (rowBytes + 3) & ~std::size_t(3) : rowBytes;
  pixels = layout.allocate(stride * h);
  if (!pixels) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  BYTE* const block = pixels;
  // Scanline y (from the top) goes to this row of the block.
  auto rowOf = [&](std::size_t y) { return block + (layout.dib ? std::size_t(h) - 1 - y : y) * stride; };
  if (inPlace) {
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION first = cinfo.output_scanline;
      const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, cinfo.output_height - first);
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = rowOf(first + i);
      if (jpeg_read_scanlines(&cinfo, rows, count) == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);
    }
  } else {
    JSAMPARRAY ink = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
      if (jpeg_read_scanlines(&cinfo, ink, 1) != 1) ERREXIT(&cinfo, JERR_INPUT_EOF);
      CmykRowToRgb(rowOf(cinfo.output_scanline - 1), ink[0], w, inverted, layout.dib);
    }
  }
  if (stride > rowBytes)
    for (int y = 0; y < h; ++y) std::memset(block + std::size_t(y) * stride + rowBytes, 0, stride - rowBytes);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *width = w;
  *height = h;
  return pixels;
}

bool ReadJpegSizeCore(CodecStream* stream, int* width, int* height) {
  *width = *height = 0;
  jpeg_decompress_struct cinfo;
  JpegErrorManager jerr;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = SetupErrors(&jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxCodecMemory;
  jpeg_stream_src(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  PrepareDecode(&cinfo);  // the same size and colour checks a decode makes
  // The decoder's own set-up for the first scan (its tables, sampling factors, colour conversion)
  // refuses what a decode would refuse before its first pixel. In buffered-image mode the start
  // ends there, before any scan data is read.
  cinfo.buffered_image = TRUE;
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return *width > 0 && *height > 0;
}

// ---- encoding --------------------------------------------------------------------------------

bool EncodeJpegCore(CodecStream* stream, EncodeRows rows, int width, int height, int quality) {
  if (!rows.top || width <= 0 || height <= 0) return false;
  jpeg_compress_struct cinfo;
  JpegErrorManager jerr;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = SetupErrors(&jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stream_dest(&cinfo, stream);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  // libjpeg reads the pixels in our order; the colour transform, and so every byte written, is
  // the same as from R,G,B rows.
  cinfo.input_components = rows.order == PixelOrder::kBgrx ? 4 : 3;
  cinfo.in_color_space = rows.order == PixelOrder::kRgb   ? JCS_RGB
                         : rows.order == PixelOrder::kBgr ? JCS_EXT_BGR
                                                          : JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  constexpr JDIMENSION kRowsPerCall = 16;
  JSAMPROW batch[kRowsPerCall];
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION first = cinfo.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, cinfo.image_height - first);
    for (JDIMENSION i = 0; i < count; ++i)
      batch[i] = const_cast<BYTE*>(rows.top + std::ptrdiff_t(first + i) * rows.step);
    jpeg_write_scanlines(&cinfo, batch, count);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace vlmimg
