/*
** Draws the launcher's icon and writes it as a Windows .ico file with five
** images: 48x48, 32x31 and 16x16 in 256 colours, 48x48 and 32x31 in 32-bit
** colour.  The picture is a blue disc with a white "V", computed here so
** that no image file has to be kept in the repository.
**
** usage: make_icon OUTPUT.ico
*/
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
  double r, g, b, a;
};

/* Distance from point p to segment ab, in unit coordinates. */
double segmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
  double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double ex = ax + t * dx - px, ey = ay + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

/* The picture at a point of the unit square, y downwards. */
Rgba shade(double x, double y)
{
  double cx = x - 0.5, cy = y - 0.5;
  if (cx * cx + cy * cy > 0.47 * 0.47)
    return {0, 0, 0, 0};
  double v = std::fmin(segmentDistance(x, y, 0.27, 0.27, 0.5, 0.75),
                       segmentDistance(x, y, 0.5, 0.75, 0.73, 0.27));
  if (v < 0.075)
    return {255, 255, 255, 1};
  return {30 + 20 * y, 80 + 90 * y, 190 - 40 * y, 1};
}

/* Averages 4x4 samples per pixel so edges are smooth in 32-bit colour. */
Rgba pixel(int px, int py, int w, int h)
{
  Rgba sum = {0, 0, 0, 0};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      Rgba c = shade((px + (i + 0.5) / 4) / w, (py + (j + 0.5) / 4) / h);
      sum.r += c.r * c.a;
      sum.g += c.g * c.a;
      sum.b += c.b * c.a;
      sum.a += c.a;
    }
  if (sum.a == 0)
    return sum;
  return {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 16};
}

/* The 256-colour palette: a 6x6x6 colour cube followed by 40 greys. */
std::vector<uint8_t> palette()
{
  std::vector<uint8_t> p;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        p.insert(p.end(), {uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
  for (int i = 0; i < 40; i++) {
    uint8_t v = uint8_t(i * 255 / 39);
    p.insert(p.end(), {v, v, v, 0});
  }
  return p;
}

int nearest(const std::vector<uint8_t> &pal, const Rgba &c)
{
  int best = 0;
  double bestDist = 1e30;
  for (int i = 0; i < 256; i++) {
    double db = pal[4 * i] - c.b, dg = pal[4 * i + 1] - c.g, dr = pal[4 * i + 2] - c.r;
    double d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

void put16(std::vector<uint8_t> &out, unsigned v)
{
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t> &out, unsigned v)
{
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

/* One image as stored in an icon: BITMAPINFOHEADER (height doubled for the
** mask), palette, colour rows and the 1-bit transparency mask, bottom-up,
** every row padded to 4 bytes. */
std::vector<uint8_t> image(int w, int h, int bits)
{
  std::vector<uint8_t> pal = palette();
  int colourStride = ((w * bits + 31) / 32) * 4;
  int maskStride = ((w + 31) / 32) * 4;
  std::vector<uint8_t> colour(size_t(colourStride) * h), mask(size_t(maskStride) * h);
  for (int y = 0; y < h; y++) {
    int row = h - 1 - y;
    for (int x = 0; x < w; x++) {
      Rgba c = pixel(x, y, w, h);
      bool transparent = c.a < 0.5;
      uint8_t *dst = &colour[size_t(row) * colourStride];
      if (bits == 32) {
        dst[4 * x] = uint8_t(std::lround(c.b));
        dst[4 * x + 1] = uint8_t(std::lround(c.g));
        dst[4 * x + 2] = uint8_t(std::lround(c.r));
        dst[4 * x + 3] = uint8_t(std::lround(c.a * 255));
      } else {
        dst[x] = transparent ? 0 : uint8_t(nearest(pal, c));
      }
      if (transparent)
        mask[size_t(row) * maskStride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  std::vector<uint8_t> out;
  put32(out, 40);
  put32(out, unsigned(w));
  put32(out, unsigned(2 * h));
  put16(out, 1);
  put16(out, unsigned(bits));
  put32(out, 0); /* BI_RGB */
  put32(out, unsigned(colour.size() + mask.size()));
  put32(out, 0);
  put32(out, 0);
  put32(out, bits == 8 ? 256 : 0);
  put32(out, 0);
  if (bits == 8)
    out.insert(out.end(), pal.begin(), pal.end());
  out.insert(out.end(), colour.begin(), colour.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
    return 2;
  }
  const int sizes[5][3] = {{48, 48, 8}, {32, 31, 8}, {16, 16, 8}, {48, 48, 32}, {32, 31, 32}};
  std::vector<std::vector<uint8_t>> images;
  for (const auto &s : sizes)
    images.push_back(image(s[0], s[1], s[2]));

  std::vector<uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1); /* icon */
  put16(ico, 5);
  unsigned offset = 6 + 16 * 5;
  for (int i = 0; i < 5; i++) {
    ico.push_back(uint8_t(sizes[i][0]));
    ico.push_back(uint8_t(sizes[i][1]));
    ico.push_back(0); /* colour count: 0 for 256 colours and more */
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, unsigned(sizes[i][2]));
    put32(ico, unsigned(images[i].size()));
    put32(ico, offset);
    offset += unsigned(images[i].size());
  }
  for (const auto &img : images)
    ico.insert(ico.end(), img.begin(), img.end());

  FILE *f = fopen(argv[1], "wb");
  if (!f || fwrite(ico.data(), 1, ico.size(), f) != ico.size() || fclose(f) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
