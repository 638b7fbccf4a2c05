#include "GrayImage.h"

#include <cassert>

GrayImage::GrayImage()
    : m_pixels(1, 255)
{
}

GrayImage::GrayImage(std::int64_t width, std::int64_t height, std::uint8_t fill)
    : m_width(width < 1 ? 1 : width)
    , m_height(height < 1 ? 1 : height)
    , m_pixels(static_cast<std::size_t>(m_width * m_height), fill)
{
}

GrayImage::GrayImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : m_width(width)
    , m_height(height)
    , m_pixels(std::move(pixels))
{
    assert(width >= 1 && height >= 1 && static_cast<std::int64_t>(m_pixels.size()) == width * height);
}

std::uint8_t GrayImage::pixel(std::int64_t x, std::int64_t y) const
{
    assert(x >= 0 && y >= 0 && x < m_width && y < m_height);
    return m_pixels[static_cast<std::size_t>(y * m_width + x)];
}

void GrayImage::setPixel(std::int64_t x, std::int64_t y, std::uint8_t value)
{
    assert(x >= 0 && y >= 0 && x < m_width && y < m_height);
    m_pixels[static_cast<std::size_t>(y * m_width + x)] = value;
}
