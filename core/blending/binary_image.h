#pragma once
// The 1-bit mask of the system (user masks, single-row blend masks).
// Rows are stored top row first, (width + 7) / 8 bytes each; pixel x of row y is
// bit (x mod 8) of byte x / 8 of the row, the least significant bit leftmost.
// A set bit means the pixel belongs to the mask. Bits past the width stay clear
// through the pixel interface. No locking: one thread writes at a time.

namespace orx {

class BinaryImage {
public:
    // All bits clear. Throws std::length_error for a negative size or one whose
    // buffer would not fit an int, std::bad_alloc when memory runs out.
    BinaryImage(int width, int height);
    explicit BinaryImage(BinaryImage* other); // deep copy
    ~BinaryImage();
    BinaryImage(const BinaryImage&) = delete;
    BinaryImage& operator=(const BinaryImage&) = delete;

    void clear();
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getBytesPerLine() const { return bytesPerLine; }
    unsigned char* getData() { return bits; }
    // First byte of row y; y is not checked.
    unsigned char* getBinLine(int y) { return bits + static_cast<long long>(y) * bytesPerLine; }

    // 255 when set, 0 when clear or outside.
    int getPixel(int x, int y) const;
    // Positions outside the image are ignored.
    void setPixel(int x, int y, bool on);
    // Bilinear sample of the mask read as 0 / 255, rounded; 0 outside.
    unsigned char getPixelD(double x, double y) const;

private:
    unsigned char* bits = nullptr; // height x bytesPerLine, owned
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

} // namespace orx
