// What assistive tools see (selection, hidden views, combined groups), views that let clicks through, and an
// overlay that dims and blocks only the view presenting it.
#include <gtest/gtest.h>

#include <cairo.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

// Runs views in a headless window and checks what assistive tools, the mouse and the keyboard get
// to see. Each test builds its host from a function that captures local variables by reference,
// sends events or queries, and then reads those variables back. Two helpers make results
// comparable: labels() flattens elements to text, and pixelAt() samples a painted frame.
std::vector<std::string> labels(const std::vector<NodeInfo>& nodes) {
  std::vector<std::string> out;
  // An element without a label still shows up, as its role and a bare colon.
  for (auto& n : nodes) out.push_back(n.role + ":" + n.accessibilityLabel.value_or(""));
  return out;
}

TEST(Accessibility, SelectedHiddenAndCombinedElements) {
  HeadlessHost h(
      [] {
        return VStack(
            Button("Workspaces", [] {}).accessibilitySelected(true), Button("Billing", [] {}),
            Image("star.fill").accessibilityHidden(),
            // A row read as one element: its icon, title and status.
            HStack(Image("circle.fill").accessibilityLabel("Running"), Text("studio"), Text("2 GPUs"))
                .accessibilityCombined()
                .accessibilitySelected(true)
                .accessibilityIdentifier("row"),
            HStack(Text("Plan"), Text("Pro")).accessibilityCombined().accessibilityLabel("Plan: Pro"),
            VStack(Text("hidden group"), Button("Inside", [] {})).accessibilityHidden(),
            // The nearest setting decides: shown again inside a hidden view.
            ZStack(Text("shown again").accessibilityHidden(false)).accessibilityHidden());
      },
      {400, 400});
  auto elements = h->accessibilityElements();
  // A button is followed by its own text, a combined row is a single entry, and the hidden image
  // and hidden group are missing.
  EXPECT_EQ(labels(elements), (std::vector<std::string>{
                                  "button:Workspaces", "text:Workspaces", "button:Billing", "text:Billing",
                                  "group:Running, studio, 2 GPUs", "group:Plan: Pro", "text:shown again"}));
  // Stops the test here if the count is off, since the checks below index into the list.
  ASSERT_EQ(elements.size(), 7u);
  EXPECT_TRUE(elements[0].selected);
  EXPECT_FALSE(elements[2].selected);
  EXPECT_TRUE(elements[4].selected);
  EXPECT_EQ(elements[4].identifier, "row");
  // The text joins the row's texts with spaces and leaves out the icon, whose label "Running"
  // appears only in the accessibility label.
  EXPECT_EQ(elements[4].text, "studio 2 GPUs");
  // Tests still find hidden views, marked as such.
  ASSERT_TRUE(h->find(Query::text("hidden group")));
  EXPECT_TRUE(h->find(Query::text("hidden group"))->accessibilityHidden);
  EXPECT_TRUE(h->findAll(Query::role("button")).front().selected);
}

TEST(HitTesting, ViewsThatTakeNoClicksLetThemThrough) {
  int taps = 0;
  bool hovering = false;
  // The second pass is the control: it shows that the rectangle does take the click when hit
  // testing is on.
  for (bool hitTesting : {false, true}) {
    SCOPED_TRACE(hitTesting);
    taps = 0;
    HeadlessHost h(
        [&] {
          // A statistics panel drawn over the picture must not take the clicks meant for it.
          return ZStack(Button("Picture", [&] { ++taps; }).frame(300, 200),
                        Rectangle()
                            .fill(Color::black())
                            .opacity(0.6)
                            .frame(300, 200)
                            .onHover([&](bool on) { hovering = on; })
                            .allowsHitTesting(hitTesting));
        },
        {300, 200});
    // The centre of both stacked views, so either could take the events. The move comes first
    // because hover depends on it.
    h->moveMouse({150, 100});
    h->handle(MouseDown{{150, 100}});
    h->handle(MouseUp{{150, 100}});
    EXPECT_EQ(taps, hitTesting ? 0 : 1);
    EXPECT_EQ(hovering, hitTesting);
    // The flag outlives the host, so it is reset for the next pass.
    hovering = false;
  }
}

// Paints the whole window at one pixel per point and reads one pixel. The position must lie inside
// the window, as nothing checks it.
Rgba pixelAt(HeadlessHost& h, int x, int y) {
  auto size = h->size();
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
  auto* cr = cairo_create(surface);
  h->paint(cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  auto stride = cairo_image_surface_get_stride(surface);
  // Rows are `stride` bytes apart, which may be more than width * 4. A pixel is a 32-bit value
  // with red in bits 16 to 23 and blue lowest: 0xFF804020 gives about 0.50, 0.25 and 0.13. Alpha
  // can be taken as 1 because the window background is painted opaque.
  auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  cairo_surface_destroy(surface);
  return Rgba{((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0, 1};
}

TEST(Presentation, OverlayCoversOnlyThePresentingView) {
  bool shown = true;
  int sidebar = 0, page = 0, inside = 0;
  HeadlessHost h(
      [&] {
        return HStack(
            0, Button("Sidebar", [&] { ++sidebar; }).frame(100, 300),
            Button("Page", [&] { ++page; }).frame(300, 300).modalOverlay(Binding<bool>::to(shown), [&] {
              return Button("Inside", [&] { ++inside; }).padding(20);
            }));
      },
      {400, 300});
  auto dialog = h->find(Query::text("Inside"));
  ASSERT_TRUE(dialog);
  // Centred over the page, not over the window.
  EXPECT_NEAR(dialog->frame.midX(), 250, 1);
  // Two corners of the page, away from the dialog: clicks there must be swallowed by the overlay.
  for (auto [x, y] : {std::pair{150.0, 20.0}, std::pair{390.0, 290.0}}) {
    h->handle(MouseDown{{x, y}});
    h->handle(MouseUp{{x, y}});
  }
  EXPECT_EQ(page, 0);
  ASSERT_TRUE(h->click(Query::text("Sidebar")));
  EXPECT_EQ(sidebar, 1);
  ASSERT_TRUE(h->click(Query::text("Inside")));
  EXPECT_EQ(inside, 1);
  // Dimmed over the page only.
  auto side = pixelAt(h, 5, 150), covered = pixelAt(h, 105, 5);
  // In the light appearance the dimming is black at 0.3, so a backdrop of 0.9 would fall to 0.63,
  // well past the margin of 0.1.
  EXPECT_GT(side.r, covered.r + 0.1);
  // Writing the variable directly notifies nobody, so the host needs another change before it
  // builds again.
  shown = false;
  h.window().setScenePhase(ScenePhase::inactive);  // any change builds again
  h.settle();
  EXPECT_NEAR(pixelAt(h, 105, 5).r, side.r, 0.01);
}

// The overlay is bound to a constant true, so it stays up for the whole test. Only the second
// field presents it, which leaves the first one beside it and reachable.
TEST(Presentation, FieldsBesideAnOverlayKeepTheKeyboard) {
  std::string search, name;
  HeadlessHost h(
      [&] {
        return HStack(0, TextField("Search", Binding<std::string>::to(search)).frame(100, std::nullopt),
                      TextField("Name", Binding<std::string>::to(name))
                          .frame(300, 300)
                          .modalOverlay(Binding<bool>::constant(true), [] { return Text("dialog"); }));
      },
      {400, 300});
  // The search field comes first in the tree, so it is the first match.
  auto field = h->findAll(Query::role("textField")).front().frame;
  h->handle(MouseDown{{field.midX(), field.midY()}});
  h->handle(MouseUp{{field.midX(), field.midY()}});
  h->typeText("gpu");
  EXPECT_EQ(search, "gpu");
  // The covered field cannot be reached, by click or by keeping its focus.
  h->handle(MouseDown{{250, 20}});
  // The press at (250, 20) falls on the overlaid part, which starts at x = 100, so this letter
  // must not reach the covered field.
  h->typeText("x");
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace quarro::platform::ui
