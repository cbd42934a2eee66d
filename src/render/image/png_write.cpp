/*
 * Encodes pixels into a PNG in memory, then passes the finished bytes on to be saved. PNG_Encode
 * owns a PngWriteJob and sets the jump point; PngWriteImage drives libpng, which hands its output
 * back through PngWriteBytes to be appended to the caller's vector. A libpng error lands in
 * PngWriteError and jumps back to PNG_Encode, which logs the job's stage and empties the output.
 */
#include "render/image/png_write.h"

#include <png.h>

#include <csetjmp>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "render/image/image_decode.h"

namespace {

// rows must start out null, because the clean-up in PNG_Encode frees it only when it was
// allocated.
struct PngWriteJob {
    std::vector<uint8_t>* out;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    const char* stage;  // the log line of the step under way
};

void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    job->out->insert(job->out->end(), data, data + length);
}
void PngFlush(png_structp) {}
// libpng requires that its error handler does not return; the 1 is what setjmp then yields in
// PNG_Encode.
[[noreturn]] void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWriteWarning(png_structp, png_const_charp) {}

// Runs inside the setjmp frame of PNG_Encode.
void PngWriteImage(PngWriteJob* job, const uint8_t* pixels, int32_t width, int32_t height) {
    // Each stage is set before the calls it describes, since a failing call leaves this function
    // at once.
    job->stage = "[write_png_file] Error during init_io\n";
    png_set_write_fn(job->png, job, PngWriteBytes, PngFlush);
    job->stage = "[write_png_file] Error during writing header\n";
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    job->stage = "[write_png_file] Error during writing bytes";
    // Kept in the job and not in a local, so that PNG_Encode can still free it after a jump.
    job->rows = static_cast<png_bytep*>(png_malloc(job->png, sizeof(png_bytep) * static_cast<size_t>(height)));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t i = 0; i < height; ++i)
        job->rows[i] = const_cast<uint8_t*>(pixels) + rowBytes * static_cast<size_t>(i);
    png_write_image(job->png, job->rows);
    job->stage = "[write_png_file] Error during end of write";
    png_write_end(job->png, nullptr);
}

}  // namespace

bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& out) {
    out.clear();
    if (pixels == nullptr || !Image_SizeAllowed(width, height)) return false;
    // The job lives in a heap block whose address never changes after setjmp, so
    // what the library error jumps back to is always current; nothing in it has a
    // destructor.
    auto* job = static_cast<PngWriteJob*>(MEM_ALLOC_CLEAR(sizeof(PngWriteJob)));
    job->out = &out;
    job->stage = "";
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (job->png == nullptr) {
        LogConsole->Output("[write_png_file] png_create_write_struct failed\n");
        MEM_FREE(job);
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        LogConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&job->png, nullptr);
        MEM_FREE(job);
        return false;
    }
    bool ok = true;
    // Gives 0 on the first pass and 1 when PngWriteError jumps back here.
    if (setjmp(png_jmpbuf(job->png)) == 0) {
        PngWriteImage(job, pixels, width, height);
    } else {
        LogConsole->Output("%s", job->stage);
        // Part of the PNG may already have been appended.
        out.clear();
        ok = false;
    }
    // Success and failure both pass here; png_free needs the write struct, so the rows go first.
    if (job->rows != nullptr) png_free(job->png, job->rows);
    png_destroy_write_struct(&job->png, &job->info);
    MEM_FREE(job);
    return ok;
}

bool write_png_file(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height) {
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSavePath(path, sizeof(path), fileName);
    // The mapped path serves this check alone, made before the work of encoding; the write below
    // takes the unmapped name.
    if (path[0] == '\0') return false;
    std::vector<uint8_t> bytes;
    if (!PNG_Encode(pixels, width, height, bytes)) return false;
    // The size is passed on as int32_t, whose largest value this is.
    if (bytes.size() > 0x7FFFFFFF) return false;
    return LoadSave_WriteSaveFile(fileName, bytes.data(), static_cast<int32_t>(bytes.size()));
}
