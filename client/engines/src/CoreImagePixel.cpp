/*
 * Packs one pixel's four channels into 32-bit values and back, in two layouts, and mixes pixels
 * against white. Mixing works in place on the stored channels.
 */
#include "client/engines/CoreImagePixel.h"

CCoreImagePixel CCoreImagePixel::FromValue(uint32_t value) {
  CCoreImagePixel pixel;
  pixel.SetValue(value);
  return pixel;
}

uint32_t CCoreImagePixel::GetColorRef() const {
  // Red is lowest and the alpha is inverted, so opaque colours have a zero top byte: red 0x11,
  // green 0x22, blue 0x33 and alpha 255 give 0x00332211, where GetValue gives 0xFF112233.
  return uint32_t{m_red} | (uint32_t{m_green} << 8) | (uint32_t{m_blue} << 16) |
         (uint32_t{static_cast<uint8_t>(255 - m_alpha)} << 24);
}

void CCoreImagePixel::SetColorRef(uint32_t colorRef) {
  m_red = static_cast<uint8_t>(colorRef);
  m_green = static_cast<uint8_t>(colorRef >> 8);
  m_blue = static_cast<uint8_t>(colorRef >> 16);
  m_alpha = static_cast<uint8_t>(255 - (colorRef >> 24));
}

uint32_t CCoreImagePixel::GetValue() const {
  return (uint32_t{m_alpha} << 24) | (uint32_t{m_red} << 16) | (uint32_t{m_green} << 8) | uint32_t{m_blue};
}

void CCoreImagePixel::SetValue(uint32_t value) {
  m_blue = static_cast<uint8_t>(value);
  m_green = static_cast<uint8_t>(value >> 8);
  m_red = static_cast<uint8_t>(value >> 16);
  m_alpha = static_cast<uint8_t>(value >> 24);
}

void CCoreImagePixel::MakeTransparentWhite() {
  m_red = 255;
  m_green = 255;
  m_blue = 255;
  m_alpha = 0;
}

bool CCoreImagePixel::Equals(const CCoreImagePixel& other) const {
  return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue && m_alpha == other.m_alpha;
}

bool CCoreImagePixel::FlattenOnWhite() {
  if (m_alpha == 0 || m_alpha == 255) return false;
  // trunc(a x channel) + trunc((1 - a) x 255) with a = alpha / 255, in
  // integers, where it is exact: (1 - a) x 255 is 255 - alpha.
  const int32_t white = 255 - m_alpha;
  // Alpha 128 and channel 100 give 50 + 127 = 177. The alpha itself is kept, so a second call
  // would lighten the colour again.
  const auto mix = [&](uint8_t channel) { return static_cast<uint8_t>(m_alpha * channel / 255 + white); };
  m_red = mix(m_red);
  m_green = mix(m_green);
  m_blue = mix(m_blue);
  return true;
}

void CCoreImagePixel::Blend(CCoreImagePixel& added) {
  if (added.m_alpha == 255) {
    *this = added;
    return;
  }
  if (added.m_alpha == 0) return;
  // Changes the caller's pixel too. The result is opaque and a plain average of the two colours,
  // not weighted by alpha.
  added.FlattenOnWhite();
  FlattenOnWhite();
  m_red = static_cast<uint8_t>((m_red + added.m_red) >> 1);
  m_green = static_cast<uint8_t>((m_green + added.m_green) >> 1);
  m_blue = static_cast<uint8_t>((m_blue + added.m_blue) >> 1);
  m_alpha = 255;
}
