#pragma once
// Hand-made JPEG marker sequences for the parser tests: an SOI, segments with their length
// fields, a scan header followed by entropy-coded bytes, an EOI.

#include <cstdint>
#include <string>
#include <vector>

namespace KxTest
{

class JpegBytes
{
public:
    JpegBytes& soi() { return raw({0xFF, 0xD8}); }
    JpegBytes& eoi() { return raw({0xFF, 0xD9}); }
    /// Marker, length (payload + 2), payload.
    JpegBytes& segment(uint8_t code, const std::vector<uint8_t>& payload)
    {
        const size_t length = payload.size() + 2;
        raw({0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        return raw(payload);
    }
    JpegBytes& segment(uint8_t code, const std::string& payload)
    {
        return segment(code, std::vector<uint8_t>(payload.begin(), payload.end()));
    }
    /// SOF0 with precision 8, the given size and component count.
    JpegBytes& frame(uint16_t width, uint16_t height, uint8_t components = 3, uint8_t code = 0xC0)
    {
        std::vector<uint8_t> payload{8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                     static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                                     components};
        for (uint8_t c = 0; c < components; ++c)
            payload.insert(payload.end(), {static_cast<uint8_t>(c + 1), 0x11, 0});
        return segment(code, payload);
    }
    /// An SOS header for one component followed by the given entropy-coded bytes.
    JpegBytes& scan(const std::vector<uint8_t>& data)
    {
        segment(0xDA, std::vector<uint8_t>{1, 1, 0, 0, 0x3F, 0});
        return raw(data);
    }
    JpegBytes& raw(const std::vector<uint8_t>& bytes)
    {
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    JpegBytes& text(const std::string& text)
    {
        FBytes.insert(FBytes.end(), text.begin(), text.end());
        return *this;
    }
    /// A plain little image: frame, DQT, scan with stuffing and restart markers, EOI.
    JpegBytes& smallImage(uint16_t width = 16, uint16_t height = 8)
    {
        frame(width, height);
        segment(0xDB, std::vector<uint8_t>(65, 1));
        scan({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD7, 0x78});
        return eoi();
    }

    size_t size() const { return FBytes.size(); }
    const std::vector<uint8_t>& data() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

}  // namespace KxTest
