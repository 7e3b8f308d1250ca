/*
 * Builds the bytes of Igor files in memory, so that tests can feed a reader files of several
 * versions in either byte order. Wave files start as a zero-filled header whose fields are set at
 * fixed offsets by put and put_text; the data and the optional parts follow, in the order their
 * sizes stand in the header. The checksum has to be set after the bytes it covers. Records and
 * variable lists have no checksum and are simply appended field by field. The functions share no
 * state and return their result as a string, except seal, which changes the one it is given.
 */
#include "host/igor_test_files.h"

#include <algorithm>
#include <cstring>

namespace igor_test_files {
namespace {

// Writes v at offset of s in the file's byte order.
template <typename T>
void put(std::string& s, std::size_t offset, T v, bool big) {
  // The bytes are taken as the machine holds them and reversed for big, which presumes a
  // little-endian machine: 5 as a 16-bit number becomes 05 00, or 00 05 for big. The string must
  // already reach offset + sizeof(T), as put does not grow it.
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof b);
  if (big) std::reverse(b, b + sizeof b);
  std::memcpy(&s[offset], b, sizeof b);
}

// Callers whose value is a literal or of another width name T explicitly, because T alone decides
// how many bytes the field takes.
template <typename T>
void append(std::string& s, T v, bool big) {
  s.append(sizeof(T), '\0');
  put(s, s.size() - sizeof(T), v, big);
}

// Cuts text to field bytes and writes no terminator. Callers pass one byte less than the room
// there is, so the zero fill of the buffer ends the text.
void put_text(std::string& s, std::size_t offset, const std::string& text, std::size_t field) {
  std::memcpy(&s[offset], text.data(), std::min(text.size(), field));
}

// Bytes of one part of an element (a complex element has two).
std::size_t part_bytes(int type) {
  // The bits 0x01 and 0x40 do not change the size of a part, so they are masked out: 0x04 and 0x05
  // both give 8.
  switch (type & ~0x41) {
    case 0x02: return 4;
    case 0x04: return 8;
    case 0x08: return 1;
    case 0x10: return 2;
    case 0x20: return 4;
    case 0x80: return 8;
  }
  return 1;
}

// The little-endian elements of data in the file's order.
std::string ordered(const std::string& data, int type, bool big) {
  std::string out = data;
  const std::size_t part = part_bytes(type);
  // Reverses part by part and not by whole element, so the two parts of a complex element keep
  // their order.
  if (big && part > 1) {
    for (std::size_t i = 0; i + part <= out.size(); i += part) {
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                   out.begin() + static_cast<std::ptrdiff_t>(i + part));
    }
  }
  return out;
}

// Sets the checksum at offset so that the 16-bit words of the first n bytes
// add up to 0 in the file's order.
void seal(std::string& s, std::size_t offset, std::size_t n, bool big) {
  // Cleared first so that an old checksum does not enter the sum; this is what lets a file be
  // sealed again.
  put<std::uint16_t>(s, offset, 0, big);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    unsigned char b[2] = {static_cast<unsigned char>(s[i]), static_cast<unsigned char>(s[i + 1])};
    sum = static_cast<std::uint16_t>(sum + (big ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0])));
  }
  // The sum wraps at 16 bits, and its negative completes it to 0: a sum of 0x1234 stores 0xEDCC,
  // and the two add up to 0x10000.
  put<std::uint16_t>(s, offset, static_cast<std::uint16_t>(0u - sum), big);
}

constexpr std::uint32_t kSomeDate = 3600000000u;  // in 2018, seconds since 1904

std::string wave5(const Wave& w, bool big) {
  std::string data, offsets;
  if (w.type == 0) {
    // The texts are joined without separators and each offset is the end of its text: "ab" and "c"
    // give the data "abc" and the offsets 2 and 3.
    for (const std::string& t : w.texts) {
      data += t;
      append<std::int32_t>(offsets, static_cast<std::int32_t>(data.size()), big);
    }
  } else {
    data = ordered(w.data, w.type, big);
  }
  std::int32_t npnts = 1;
  for (std::int32_t d : w.dims) npnts *= d;
  std::string extended[5];
  std::string h(384, '\0');
  put<std::int16_t>(h, 0, 5, big);
  // The count covers the 320 header bytes after the first 64, plus the data.
  put<std::int32_t>(h, 4, static_cast<std::int32_t>(320 + data.size()), big);
  put<std::int32_t>(h, 8, static_cast<std::int32_t>(w.formula.size()), big);
  put<std::int32_t>(h, 12, static_cast<std::int32_t>(w.note.size()), big);
  // Units of up to 3 bytes go into the header, the data's at 212 and the dimensions' at 216, 220,
  // 224 and 228. Longer ones are written behind the note, and the header then holds just their
  // length, at 16 + 4 * u.
  for (std::size_t u = 0; u < 5; ++u) {
    const std::size_t field = u == 0 ? 64 + 148 : 64 + 152 + 4 * (u - 1);
    if (w.units[u].size() <= 3) {
      put_text(h, field, w.units[u], 3);
    } else {
      extended[u] = w.units[u];
      put<std::int32_t>(h, 16 + 4 * u, static_cast<std::int32_t>(w.units[u].size()), big);
    }
  }
  put<std::int32_t>(h, 52, static_cast<std::int32_t>(offsets.size()), big);
  put<std::uint32_t>(h, 64 + 4, kSomeDate, big);
  put<std::uint32_t>(h, 64 + 8, kSomeDate + 1, big);
  put<std::int32_t>(h, 64 + 12, npnts, big);
  put<std::int16_t>(h, 64 + 16, static_cast<std::int16_t>(w.type), big);
  put<std::int16_t>(h, 64 + 26, 1, big);
  put_text(h, 64 + 28, w.name, 31);
  for (std::size_t d = 0; d < 4; ++d) {
    put<std::int32_t>(h, 64 + 68 + 4 * d, d < w.dims.size() ? w.dims[d] : 0, big);
    put<double>(h, 64 + 84 + 8 * d, 1.0, big);
  }
  // Every header field must be set by now; the data is not part of this checksum.
  seal(h, 2, 384, big);
  std::string out = h + data + w.formula + w.note;
  for (const std::string& e : extended) out += e;
  return out + offsets;
}

std::string wave123(const Wave& w, int version, bool big) {
  const std::size_t bin = version == 1 ? 8 : version == 2 ? 16 : 20;
  const std::string data = w.data_left_out ? std::string() : ordered(w.data, w.type, big);
  const std::int32_t npnts = w.dims.empty() ? 0 : w.dims[0];
  // The wave header takes 110 bytes here; data and 16 bytes of padding follow, which makes the 126
  // in the size below.
  std::string h(bin + 110, '\0');
  put<std::int16_t>(h, 0, static_cast<std::int16_t>(version), big);
  put<std::int32_t>(h, 2, static_cast<std::int32_t>(126 + data.size()), big);
  if (version >= 2) put<std::int32_t>(h, 6, static_cast<std::int32_t>(w.note.size()), big);
  if (version == 3) put<std::int32_t>(h, 10, static_cast<std::int32_t>(w.formula.size()), big);
  std::string wh(110, '\0');
  put<std::int16_t>(wh, 0, static_cast<std::int16_t>(w.type), big);
  put_text(wh, 6, w.name, 19);
  put_text(wh, 34, w.units[0], 3);
  put_text(wh, 38, w.units[1], 3);
  put<std::int32_t>(wh, 42, npnts, big);
  put<double>(wh, 48, 1.0, big);
  put<std::uint32_t>(wh, 96, kSomeDate, big);
  put<std::uint32_t>(wh, 102, kSomeDate + 1, big);
  std::memcpy(&h[bin], wh.data(), wh.size());
  std::string out = h + data + std::string(16, '\0');
  // The checksum covers 16 bytes beyond the 110-byte wave header, so it takes in the start of the
  // data and can be set only once the data is joined on. With no data the padding fills that span.
  // Its field is the last two bytes before the wave header: at 6, 14 or 18.
  seal(out, bin - 2, bin + 126, big);
  if (version >= 2) out += w.note;
  if (version == 3) out += w.formula;
  return out;
}

}  // namespace

std::string binary_wave(const Wave& w, int version, bool big_endian) {
  return version == 5 ? wave5(w, big_endian) : wave123(w, version, big_endian);
}

// The version comes from the caller and is not read from the file; it picks the same span and
// field that binary_wave used.
void seal(std::string& file, int version, bool big_endian) {
  if (version == 5) {
    seal(file, 2, 384, big_endian);
  } else {
    const std::size_t bin = version == 1 ? 8 : version == 2 ? 16 : 20;
    seal(file, bin - 2, bin + 126, big_endian);
  }
}

// The byte count leaves out the 8-byte header: a 32-byte body gives a count of 32 and a record of
// 40 bytes.
std::string record(int type, const std::string& body, bool big_endian, int version) {
  std::string out;
  append<std::uint16_t>(out, static_cast<std::uint16_t>(type), big_endian);
  append<std::int16_t>(out, static_cast<std::int16_t>(version), big_endian);
  append<std::int32_t>(out, static_cast<std::int32_t>(body.size()), big_endian);
  return out + body;
}

std::string variables(int version, const std::vector<float>& system,
                      const std::vector<NumVar>& numbers, const std::vector<StrVar>& strings,
                      bool big_endian) {
  const bool big = big_endian;
  std::string out;
  append<std::int16_t>(out, static_cast<std::int16_t>(version), big);
  append<std::int16_t>(out, static_cast<std::int16_t>(system.size()), big);
  append<std::int16_t>(out, static_cast<std::int16_t>(numbers.size()), big);
  append<std::int16_t>(out, static_cast<std::int16_t>(strings.size()), big);
  if (version == 2) {
    append<std::int16_t>(out, 0, big);  // dependent numeric variables
    append<std::int16_t>(out, 0, big);  // dependent string variables
  }
  for (float f : system) append<float>(out, f, big);
  for (const NumVar& v : numbers) {
    out += folder_name(v.name);
    append<std::int16_t>(out, 1, big);  // numeric
    // The code is 5 for complex and 4 for real; both parts are written either way, so a numeric
    // entry has a fixed size.
    append<std::int16_t>(out, static_cast<std::int16_t>(v.complex ? 5 : 4), big);
    append<double>(out, v.re, big);
    append<double>(out, v.im, big);
    append<std::int32_t>(out, 0, big);
  }
  for (const StrVar& v : strings) {
    out += folder_name(v.name);
    // Version 1 has a signed 16-bit length, so its strings must stay below 32768 bytes.
    if (version == 1) {
      append<std::int16_t>(out, static_cast<std::int16_t>(v.bytes.size()), big);
    } else {
      append<std::int32_t>(out, static_cast<std::int32_t>(v.bytes.size()), big);
    }
    out += v.bytes;
  }
  return out;
}

std::string folder_name(const std::string& name) {
  std::string field(32, '\0');
  put_text(field, 0, name, 31);
  return field;
}

}  // namespace igor_test_files
