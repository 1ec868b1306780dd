// Drawing pictures with SDL's software renderer and reading the pixels back: the picture fitted with its
// shown aspect ratio, black around it, and only black once the picture is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "quarro/platform/video/SdlPictureRenderer.hpp"

namespace quarro::platform::video {
namespace {

TEST(AspectFit, KeepsTheShownAspectRatioCentred) {
  struct Case {
    double w, h;
    int bw, bh;
    FitRect fit;
  };
  const Case cases[] = {
      {1920, 1080, 100, 100, {0, 22, 100, 56}},  // bars above and below
      {1080, 1920, 100, 100, {22, 0, 56, 100}},  // bars left and right
      {640, 270, 640, 480, {0, 105, 640, 270}},  // 480x270 with 4:3 samples
      {100, 100, 100, 100, {0, 0, 100, 100}},   {0, 100, 100, 100, {0, 0, 0, 0}},
      {100, 100, 0, 100, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const FitRect fit = aspectFit(c.w, c.h, 0, 0, c.bw, c.bh);
    EXPECT_EQ(fit.x, c.fit.x) << c.w << "x" << c.h;
    EXPECT_EQ(fit.y, c.fit.y) << c.w << "x" << c.h;
    EXPECT_EQ(fit.width, c.fit.width) << c.w << "x" << c.h;
    EXPECT_EQ(fit.height, c.fit.height) << c.w << "x" << c.h;
  }
  const FitRect offset = aspectFit(2, 1, 10, 20, 100, 100);
  EXPECT_EQ(offset.x, 10);
  EXPECT_EQ(offset.y, 45);
}

// A software renderer over a 100x100 RGB surface, and the pixel at a point.
struct Canvas {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 100, 100, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ~Canvas() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  std::array<int, 3> at(int x, int y) {
    SDL_RenderPresent(renderer);
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    std::uint32_t pixel;
    std::memcpy(&pixel, row + x * 4, 4);
    std::uint8_t r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return {r, g, b};
  }
};

// A picture of one colour: Y, U, V given.
Picture uniform(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v, int sarNum = 1,
                int sarDen = 1) {
  const auto chroma = static_cast<std::size_t>(((width + 1) / 2) * ((height + 1) / 2));
  Picture p =
      Picture::packed(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), y),
                      std::vector<std::uint8_t>(chroma, u), std::vector<std::uint8_t>(chroma, v));
  p.sampleAspectNum = sarNum;
  p.sampleAspectDen = sarDen;
  return p;
}

bool near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 12) return false;
  return true;
}

TEST(SdlPictureRenderer, DrawsThePictureFittedOnBlack) {
  Canvas canvas;
  ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
  int redraws = 0;
  SdlPictureRenderer sink([&] { ++redraws; });
  // 8x4 samples of 1:1 in pure white: a 2:1 picture, so 100x50 in the middle with 25 lines of black each
  // side.
  ASSERT_TRUE(sink.display(uniform(8, 4, 235, 128, 128)));
  EXPECT_EQ(redraws, 1);
  SDL_SetRenderDrawColor(canvas.renderer, 200, 0, 0, 255);
  SDL_RenderClear(canvas.renderer);
  sink.present(canvas.renderer, 0, 0, 100, 100);
  EXPECT_TRUE(near(canvas.at(50, 50), {255, 255, 255})) << canvas.at(50, 50)[0];
  EXPECT_TRUE(near(canvas.at(50, 10), {0, 0, 0}));
  EXPECT_TRUE(near(canvas.at(50, 90), {0, 0, 0}));
  EXPECT_TRUE(near(canvas.at(0, 30), {255, 255, 255}));

  // 4x4 samples twice as wide as tall also show as 2:1; a reddish colour this time.
  ASSERT_TRUE(sink.display(uniform(4, 4, 81, 90, 240, 2, 1)));
  sink.present(canvas.renderer, 0, 0, 100, 100);
  const auto red = canvas.at(50, 50);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 40);
  EXPECT_TRUE(near(canvas.at(50, 10), {0, 0, 0}));

  sink.clear();
  EXPECT_FALSE(sink.hasPicture());
  sink.present(canvas.renderer, 0, 0, 100, 100);
  EXPECT_TRUE(near(canvas.at(50, 50), {0, 0, 0}));
  EXPECT_FALSE(sink.display(Picture{}));
}

// A picture is uploaded once, straight from planes whose rows are padded, and drawn again from the kept
// texture; another renderer gets its own texture.
TEST(SdlPictureRenderer, UploadsEachPictureOnceFromPaddedPlanes) {
  Canvas canvas;
  ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
  // 8x4 white samples in rows of 16 bytes whose padding is black: drawn right, the padding never shows.
  constexpr int width = 8, height = 4, stride = 16, chromaStride = 12;
  std::vector<std::uint8_t> y(stride * height, 16), u(chromaStride * 2, 128), v(chromaStride * 2, 128);
  for (int row = 0; row < height; ++row) std::fill_n(y.begin() + row * stride, width, 235);
  Picture p = Picture::packed(width, height, std::move(y), std::move(u), std::move(v));
  p.strides = {stride, chromaStride, chromaStride};
  p.ptsUs = 4242;
  SdlPictureRenderer sink;
  ASSERT_TRUE(sink.display(p));

  const auto upload = sink.present(canvas.renderer, 0, 0, 100, 100);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->ptsUs, 4242);
  EXPECT_LE(upload->handedAt, upload->uploadStart);
  EXPECT_LE(upload->uploadStart, upload->uploadEnd);
  for (int x : {2, 30, 50, 70, 97}) EXPECT_TRUE(near(canvas.at(x, 50), {255, 255, 255})) << x;

  // The same picture again: nothing new to upload, still drawn.
  SDL_SetRenderDrawColor(canvas.renderer, 200, 0, 0, 255);
  SDL_RenderClear(canvas.renderer);
  EXPECT_FALSE(sink.present(canvas.renderer, 0, 0, 100, 100));
  EXPECT_TRUE(near(canvas.at(50, 50), {255, 255, 255}));

  Canvas other;
  ASSERT_NE(other.renderer, nullptr) << SDL_GetError();
  EXPECT_FALSE(sink.present(other.renderer, 0, 0, 100, 100));
  EXPECT_TRUE(near(other.at(50, 50), {255, 255, 255}));

  // A picture without planes is refused.
  Picture empty;
  empty.width = 8;
  empty.height = 4;
  EXPECT_FALSE(sink.display(empty));
}

// The decoder hands a newer picture over while a draw uploads the last one: the draw uploads and shows the
// newer one, and reports it as the picture it put on the screen. A decoder that outruns every upload still
// lets the draw end, with the newest it uploaded.
TEST(SdlPictureRenderer, ADrawShowsThePictureHandedOverDuringItsUpload) {
  Canvas canvas;
  ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
  SdlPictureRenderer sink;
  Picture white = uniform(8, 4, 235, 128, 128);
  white.ptsUs = 1;
  Picture red = uniform(8, 4, 81, 90, 240);
  red.ptsUs = 2;
  ASSERT_TRUE(sink.display(white));
  int uploads = 0;
  sink.setAfterUpload([&] {
    if (++uploads == 1) sink.display(red);
  });
  auto upload = sink.present(canvas.renderer, 0, 0, 100, 100);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->ptsUs, 2);
  EXPECT_EQ(uploads, 2);
  const auto shown = canvas.at(50, 50);
  EXPECT_GT(shown[0], 200);
  EXPECT_LT(shown[1], 40);
  // Nothing newer: the next draw uploads nothing.
  EXPECT_FALSE(sink.present(canvas.renderer, 0, 0, 100, 100));
  EXPECT_EQ(uploads, 2);

  std::int64_t handed = 2;
  sink.setAfterUpload([&] {
    Picture next = uniform(8, 4, 235, 128, 128);
    next.ptsUs = ++handed;
    sink.display(std::move(next));
  });
  ASSERT_TRUE(sink.display(white));
  upload = sink.present(canvas.renderer, 0, 0, 100, 100);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->ptsUs, 4);  // three uploads: the handed one, then pictures 3 and 4; 5 waits
  EXPECT_EQ(handed, 5);
  upload = sink.present(canvas.renderer, 0, 0, 100, 100);
  ASSERT_TRUE(upload);
  EXPECT_GE(upload->ptsUs, 5);
}

}  // namespace
}  // namespace quarro::platform::video
