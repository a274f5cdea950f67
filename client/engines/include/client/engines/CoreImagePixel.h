#pragma once
// CCoreImagePixel: one colour with alpha, as the image model, the codecs,
// the image comparison and merge and the image windows pass it around. It
// carries the colour rules: the two value forms, flattening on white and
// the even blend that drawing uses.
//
// Value forms:
//   value     0xAARRGGBB, the image buffer's form (blue in the low byte)
//   ColorRef  0xTTBBGGRR, a Windows colour value whose top byte is a
//             transparency: alpha = 255 - TT, so an ordinary colour value
//             (TT = 0) is opaque
// Alpha 255 is opaque, 0 fully transparent.
//
// Thread safety: a plain value; one owner at a time.

#include <cstdint>

class CCoreImagePixel {
 public:
  // Opaque white.
  CCoreImagePixel() = default;
  CCoreImagePixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
      : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha) {}
  virtual ~CCoreImagePixel() = default;

  CCoreImagePixel(const CCoreImagePixel&) = default;
  CCoreImagePixel& operator=(const CCoreImagePixel&) = default;

  // A pixel from an image value 0xAARRGGBB.
  [[nodiscard]] static CCoreImagePixel FromValue(uint32_t value);

  [[nodiscard]] uint32_t GetColorRef() const;
  void SetColorRef(uint32_t colorRef);
  CCoreImagePixel& operator=(uint32_t colorRef) {
    SetColorRef(colorRef);
    return *this;
  }

  [[nodiscard]] uint32_t GetValue() const;
  void SetValue(uint32_t value);

  void Assign(const CCoreImagePixel& other) { *this = other; }
  // (255, 255, 255, 0).
  void MakeTransparentWhite();
  [[nodiscard]] bool Equals(const CCoreImagePixel& other) const;

  // Mixes the colour with white by its alpha (alpha itself stays); false,
  // and nothing changed, when alpha is 0 or 255.
  bool FlattenOnWhite();
  // This pixel becomes the blend of itself and added: added's colour when
  // it is opaque, unchanged when added is fully transparent, otherwise the
  // even mix of both colours flattened on white, opaque. added may be
  // flattened in the process.
  void Blend(CCoreImagePixel& added);

  [[nodiscard]] uint8_t GetRed() const { return m_red; }
  [[nodiscard]] uint8_t GetGreen() const { return m_green; }
  [[nodiscard]] uint8_t GetBlue() const { return m_blue; }
  [[nodiscard]] uint8_t GetAlpha() const { return m_alpha; }
  void SetRed(uint8_t v) { m_red = v; }
  void SetGreen(uint8_t v) { m_green = v; }
  void SetBlue(uint8_t v) { m_blue = v; }
  void SetAlpha(uint8_t v) { m_alpha = v; }

 private:
  uint8_t m_red = 255;
  uint8_t m_green = 255;
  uint8_t m_blue = 255;
  uint8_t m_alpha = 255;
};
