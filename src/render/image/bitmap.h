// Bitmaps. TBitmap is the interchange form: an image block laid out like a Windows
// bitmap file without its "BM" magic (52 bytes of header, then the rows), with a
// pixel format code, a row pitch and lock access, behind IBitmap. CBitmap32 is the
// working form of sprite frames and backgrounds: width x height words 0xAARRGGBB,
// rows top to bottom. BitmapLoader hands one decoded image out as TBitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the header of an image block (file header without the magic, plus the
// 40-byte information header).
constexpr uint32_t kBitmapHeaderSize = 52;

// Format codes 1..7 for 1, 4, 8, 15, 16, 24 and 32 bits a pixel.
int32_t BitsPerPixelToFormat(int32_t bits);
// Bytes a row for the format code at width w (codes outside 1..7: w x 4).
int32_t Bitmap_PitchForFormat(int32_t format, int32_t width);

// The bytes a TBitmap reads a file from.
struct BitmapStream {
    const uint8_t* data;
    size_t size;
    size_t position;
};

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(BitmapStream* stream) = 0;
    virtual void SetWidth(int32_t w) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t h) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetPixelFormat(int32_t format) = 0;
    virtual int32_t GetPixelFormat() const = 0;
    // Makes the block when there is none (rows cleared); returns the first row and
    // writes the given row's address and the pitch when asked for.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) = 0;
    virtual void Unlock(uint8_t* token) = 0;
    virtual void Assign(const IBitmap* other) = 0;
    virtual void Free() = 0;
    virtual uint32_t GetExtra() const = 0;
    // Takes ownership of a MemoryManager block of 32-bit pixels made in memory.
    virtual void Attach(uint8_t* block, uint32_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void LoadFromStream(BitmapStream* stream) override;
    void SetWidth(int32_t w) override;
    int32_t GetWidth() const override { return width_; }
    void SetHeight(int32_t h) override;
    int32_t GetHeight() const override { return height_; }
    void SetPixelFormat(int32_t format) override;
    int32_t GetPixelFormat() const override { return format_; }
    uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) override;
    void Unlock(uint8_t*) override {}
    void Assign(const IBitmap* other) override;
    void Free() override;
    uint32_t GetExtra() const override { return extra_; }
    void Attach(uint8_t* block, uint32_t size) override;

    const uint8_t* Block() const { return block_; }
    uint32_t BlockSize() const { return blockSize_; }
    int32_t Pitch() const { return pitch_; }

private:
    // Reads a Windows bitmap file; a file whose header or rows do not fit leaves no block.
    void ReadBMP(BitmapStream* stream);

    uint8_t* block_ = nullptr;
    uint32_t extra_ = 0;
    uint8_t* firstRow_ = nullptr;
    uint32_t blockSize_ = 0;
    int32_t format_ = 7;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t pitch_ = 0;
};

TBitmap* TBitmap_New();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiImage() const = 0;
    virtual int32_t GetImageCount() const = 0;
    virtual IBitmap* GetImage(int32_t n) const = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(uint8_t* block, uint32_t size) : block_(block), blockSize_(size) {}
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsMultiImage() const override { return false; }
    int32_t GetImageCount() const override { return count_; }
    // A new TBitmap (the caller's) attached to a copy of the block, or null.
    IBitmap* GetImage(int32_t n) const override;

private:
    uint8_t* block_;
    uint32_t blockSize_;
    int32_t count_ = 1;
};

// A loader holding a copy of width x height 32-bit pixels, or null for a size out of
// bounds or a copy there is no memory for.
BitmapLoader* BitmapLoader_Create(const void* pixels, int32_t width, int32_t height);

struct BitmapRect {
    int32_t left, top, right, bottom;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32&) = delete;

    // w or h of 0 or less becomes 1; every pixel the script colour (red in the low byte), opaque.
    static CBitmap32* Create(int32_t w, int32_t h, uint32_t colour);
    static CBitmap32* CopyConstruct(const CBitmap32& other) { return new CBitmap32(other); }
    static CBitmap32* FromStripFrame(const CBitmap32& other, int32_t x, int32_t y, int32_t w, int32_t h);
    static CBitmap32* FromBitmapWithKey(IBitmap* bitmap, bool removeback, bool smooth);
    static CBitmap32* FromBitmap(IBitmap* bitmap, bool removeback, bool smooth);
    static CBitmap32* FromBitmapTransparent(IBitmap* bitmap, bool removeback, bool smooth);
    static CBitmap32* FromBitmapFlag(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha);
    static CBitmap32* CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind);

    void Assign(const CBitmap32& other);
    void RemoveBackground();
    void SmoothEdges();
    void BleedColour();
    void SetAlphaFromBitmap(const CBitmap32* other);
    void Resize(int32_t w, int32_t h);
    BitmapRect* GetBounds() const;
    TBitmap* ToTBitmap() const;
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    uint32_t* GetPixels() const { return pixels_; }
    bool IsValid() const { return valid_; }

private:
    // Makes room for w x h pixels (cleared); false (and invalid) for a size out of bounds.
    bool Allocate(int32_t w, int32_t h);
    void Release();
    static CBitmap32* MakeFromBitmap(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha);

    bool valid_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t size_ = 0;
    uint32_t* pixels_ = nullptr;
};

// The blend of two script colours at t, each byte rounded to the nearest integer.
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t);
