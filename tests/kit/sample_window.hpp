/*
 * Builds a window-shaped element tree with the kit's chained Element calls: window() puts
 * sidebar() beside a column of header(), either hero_page() or settings_page(mods), and a footer
 * notice. Small builders such as label(), button() and panel() return whole subtrees that larger
 * ones move in as children, and each call builds a new tree. The ids on boxes (tab-2, repair,
 * settings-scroll and others) are the names hovered and scrolled state refers to, so renaming one
 * changes what such a frame shows. flex_1, flex_none and zero min sizes decide which parts give
 * way when the window shrinks.
 */
#pragma once

// Window-shaped element trees for layout checks and the frame benchmark: a sidebar, a header
// with tabs, a page (hero, settings-like scroll area or list) and a bottom card, built from the
// kit alone.
#include <string>

#include "kit/element.hpp"

namespace wyvern::kit::sample {

// The text sits in a box that carries size and colour, so it takes them from its parent; a line of
// 0 or less leaves line height unset, while label("6 GB", 12, 0x737373, 16) gets a 16 px line.
inline Element label(std::string text, float size, std::uint32_t colour, float line = 0) {
    Element e = Element::box().text_size(size).text_colour(colour).child_text(std::move(text));
    if (line > 0) e.line_h(line);
    return e;
}

// A bordered column of a 1 px top line, the padded body and a 1 px bottom line; the id sits on the
// outer box, which the hover style recolours, e.g. "repair" in a frame whose hovered set names it.
inline Element button(std::string id, std::string text, bool icon) {
    // min_h 28 with 4 px padding above and below keeps the body at least 28 px tall however short
    // the 12 px text is.
    Element body = Element::box().pad_y(4).pad_x(12).min_h(px(28)).flex_row().items_center().justify_center().gap_px(8);
    if (icon) body.child(Element::image("icons/sync.png").size(px(15)).flex_none());
    body.child(Element::box().text_size(12).bold().text_colour(0xF2F2F2).child_text(std::move(text)));
    return Element::box()
        .id(std::move(id))
        .cursor_pointer()
        .border(1, rgb(0x101010))
        .bg(0x2C2C2C)
        .flex_col()
        .hover([](Style& s) { s.bg(0x393939).border_colour(rgb(0x565656)); })
        .child(Element::box().w_full().h(px(1)).bg(0x3E3E3E))
        .child(std::move(body))
        .child(Element::box().w_full().h(px(1)).bg(0x161616));
}

// Active rows get the lighter background, a lighter 1 px top line and a filled 3 px bar; inactive
// rows keep a transparent 3 px bar, so their icon and text start at the same x.
inline Element nav_row(std::string id, std::string text, float height, bool active) {
    // The inner row's height is the height argument, 50 for instances and 40 for nav items; the
    // bar's h_full stretches it to that height, and the text column's flex_1 with min_w 0 lets
    // long titles shrink instead of widening the row.
    return Element::box()
        .id(std::move(id))
        .cursor_pointer()
        .w_full()
        .bg(active ? 0x313131 : 0x242424)
        .border_top(1, rgb(0x101010))
        .flex_col()
        .child(Element::box().w_full().h(px(1)).bg(active ? 0x565656 : 0x3A3A3A))
        .child(Element::box()
                   .h(px(height))
                   .pad_right(12)
                   .flex_row()
                   .items_center()
                   .gap_px(12)
                   .child(Element::box().w(px(3)).h_full().bg(active ? rgb(0x52CC4B) : transparent))
                   .child(Element::image("icons/news.png").size(px(18)).flex_none())
                   .child(Element::box()
                              .flex_1()
                              .min_w(px(0))
                              .flex_col()
                              .child(label(std::move(text), 12, 0xF2F2F2))
                              .child(label("Subtitle text", 12, 0x737373, 16))));
}

// A bordered column with a 1 px top line, then 16 px padding around an 18 px title on a 24 px line
// and the body, 8 px apart.
inline Element panel(std::string title, Element body) {
    return Element::box()
        .border(1, rgb(0x101010))
        .bg(0x292929)
        .flex_col()
        .child(Element::box().w_full().h(px(1)).bg(0x3A3A3A))
        .child(Element::box()
                   .pad(16)
                   .flex_col()
                   .gap_px(8)
                   .child(label(std::move(title), 18, 0xF2F2F2, 24))
                   .child(std::move(body)));
}

// 222 px wide and flex_none so the main column cannot squeeze it; justify_between keeps the bridge
// and instance rows at the top and the nav rows and version strip at the bottom.
inline Element sidebar() {
    Element upper = Element::box().flex_col();
    // The 30 px icon box is relative, so the absolutely placed 9 px dot anchors to its
    // bottom-right corner, over the 26 px icon.
    upper.child(Element::box()
                    .id("bridge")
                    .w_full()
                    .h(px(64))
                    .pad_x(12)
                    .flex_row()
                    .items_center()
                    .gap_px(12)
                    .border_bottom(2, rgb(0x101010))
                    .child(Element::box()
                               .size(px(30))
                               .relative()
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .child(Element::image("icons/prism.png").size(px(26)).flex_none())
                               .child(Element::box().absolute().right(0).bottom(0).child(
                                   Element::box().size(px(9)).border(1, rgb(0x101010)).bg(0x52CC4B))))
                    .child(Element::box()
                               .flex_1()
                               .min_w(px(0))
                               .flex_col()
                               .child(label("Bridge Name", 14, 0xF2F2F2))
                               .child(label("Bridge ready and open", 12, 0xA8A8A8, 16))));
    upper.child(nav_row("inst-a", "Instance A", 50, true));
    upper.child(nav_row("inst-b", "Instance B", 50, false));
    Element lower = Element::box().flex_col();
    for (int i = 0; i < 3; ++i) lower.child(nav_row("side-" + std::to_string(i), "NAV ITEM " + std::to_string(i), 40, i == 1));
    // A 30 px strip whose justify_between puts its two labels at opposite ends.
    lower.child(Element::box()
                    .h(px(30))
                    .pad_x(16)
                    .border_top(2, rgb(0x161616))
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .child(label("v0.2.3", 12, 0x737373, 16))
                    .child(label("6 GB", 12, 0x737373, 16)));
    return Element::box()
        .w(px(222))
        .flex_none()
        .h_full()
        .bg(0x242424)
        .border_right(2, rgb(0x101010))
        .flex_col()
        .justify_between()
        .child(std::move(upper))
        .child(std::move(lower));
}

// 64 px tall with items_end, so the title and tab column rest on the bottom edge above the 2 px
// border, and justify_between sends the ping badge to the right.
inline Element header() {
    Element tabs = Element::box().flex_row().items_center().gap_px(12);
    const char* names[] = {"Play", "Installation", "Patch Notes", "Settings"};
    // Each tab is a 34 px column of a 3 px spacer, the label and a 3 px underline, spread by
    // justify_between so the label sits between two equal rows. Tab 0 is bold with a filled
    // underline; the others keep a transparent one of the same height so every tab lines up. Ids
    // run tab-0..tab-3, and hovering changes only the background.
    for (int i = 0; i < 4; ++i)
        tabs.child(Element::box()
                       .id("tab-" + std::to_string(i))
                       .cursor_pointer()
                       .h(px(34))
                       .pad_x(8)
                       .flex_col()
                       .justify_between()
                       .items_center()
                       .hover([](Style& s) { s.bg(0x343434); })
                       .child(Element::box().h(px(3)))
                       .child(Element::box().text_size(14).weight(i == 0 ? 700 : 400).child_text(names[i]))
                       .child(Element::box().w_full().h(px(3)).bg(i == 0 ? rgb(0x52CC4B) : transparent)));
    // The badge's wrapper has 8 px bottom padding, lifting the badge 8 px above the edge the tabs
    // rest on.
    return Element::box()
        .h(px(64))
        .flex_none()
        .pad_x(20)
        .bg(0x242424)
        .border_bottom(2, rgb(0x101010))
        .flex_row()
        .items_end()
        .justify_between()
        .child(Element::box()
                   .flex_col()
                   .gap_px(4)
                   .child(Element::box().pad_x(8).flex_row().items_center().child(label("WYVERNHOLME SMP", 12, 0xA8A8A8)))
                   .child(std::move(tabs)))
        .child(Element::box().pad_bottom(8).flex_row().items_center().child(
            Element::box()
                .id("ping")
                .flex_row()
                .items_center()
                .gap_px(8)
                .pad_x(8)
                .pad_y(4)
                .border(1, rgb(0x101010))
                .child(Element::box().size(px(9)).border(1, rgb(0x101010)).bg(0x52CC4B))
                .child(label("Online · 3/20 (41 ms)", 12, 0xF2F2F2, 16))));
}

// flex_none keeps the card at its natural height, so pages give only their flex_1 parts the height
// left over.
inline Element play_card() {
    // The row holds the strip's flex_1 wrapper, the play button at least 224 px wide and an empty
    // flex_1 box, so leftover width goes to boxes on both sides of the button. PLAY is drawn
    // twice: an in-flow copy moved 1 px right and down by margins, which sizes the relative
    // wrapper, and an absolute copy at its top-left, so the two overlap 1 px apart. The 12 px
    // progress bar with a 2 px border has 8 px inside; the 300 px fill's two 2 px lines go to its
    // edges, leaving 4 px between.
    return Element::box()
        .flex_col()
        .flex_none()
        .bg(0x242424)
        .border_top(2, rgb(0x101010))
        .border_bottom(2, rgb(0x101010))
        .child(Element::box().w_full().h(px(2)).bg(0x323232))
        .child(Element::box()
                   .flex_row()
                   .pad_y(12)
                   .pad_x(20)
                   .items_center()
                   .justify_between()
                   .gap_px(16)
                   .child(Element::box().flex_1().min_w(px(0)).child(
                       Element::box()
                           .id("strip")
                           .flex_row()
                           .items_center()
                           .gap_px(12)
                           .pad_y(8)
                           .pad_x(12)
                           .border(1, rgb(0x101010))
                           .child(Element::image("icons/prism.png").size(px(22)).flex_none())
                           .child(Element::box()
                                      .flex_col()
                                      .flex_1()
                                      .min_w(px(0))
                                      .child(label("Wyvernholme-SMP", 12, 0xF2F2F2))
                                      .child(label("Prism Launcher · play.example.net:25565", 12, 0xA8A8A8, 16)))))
                   .child(Element::box()
                              .id("play")
                              .flex_col()
                              .min_w(px(224))
                              .border(1, rgb(0x101010))
                              .bg(0x3C8527)
                              .child(Element::box().w_full().h(px(2)).bg(0x62C249))
                              .child(Element::box().h(px(38)).pad_x(24).flex_row().items_center().justify_center().child(
                                  Element::box()
                                      .relative()
                                      .child(Element::box().text_size(16).bold().margin_top(1).margin_left(1).child_text("PLAY"))
                                      .child(Element::box().absolute().top(0).left(0).text_size(16).bold().child_text("PLAY"))))
                              .child(Element::box().w_full().h(px(3)).bg(0x215215)))
                   .child(Element::box().flex_1()))
        .child(Element::box().pad_x(20).pad_bottom(12).child(
            Element::box().w_full().h(px(12)).border(2, rgb(0x101010)).bg(0x141414).child(
                Element::box().h_full().w(px(300)).bg(0x3C8527).flex_col().justify_between()
                    .child(Element::box().w_full().h(px(2)).bg(0x62C249))
                    .child(Element::box().w_full().h(px(2)).bg(0x215215)))));
}

// flex_1 with min_h 0 lets the page be shorter than its content inside the window column; the hero
// then takes what the flex_none play card and feed leave, but never under 230 px.
inline Element hero_page() {
    Element feed = Element::box().flex_row().flex_none().pad_x(20).pad_y(16).gap_px(12);
    // Both cards are flex_1 with min_w 0, so they share the row's width and the long subtitle
    // wraps inside its card instead of widening it.
    for (int i = 0; i < 2; ++i)
        feed.child(Element::box()
                       .id("feed-" + std::to_string(i))
                       .flex_1()
                       .min_w(px(0))
                       .border(1, rgb(0x101010))
                       .flex_col()
                       .child(Element::box().h(px(1)).w_full().bg(0x3A3A3A))
                       .child(Element::box()
                                  .pad(16)
                                  .flex_row()
                                  .items_center()
                                  .gap_px(12)
                                  .child(Element::image("icons/smp.png").size(px(26)).flex_none())
                                  .child(Element::box()
                                             .flex_1()
                                             .min_w(px(0))
                                             .flex_col()
                                             .gap_px(4)
                                             .child(label("Card title", 14, 0xF2F2F2))
                                             .child(label("37 mods · Resource Pack included · Rev. 42 and a longer tail of words", 12, 0xA8A8A8, 16)))));
    // The hero's two absolute layers use inset_all(0) to cover it: a gradient overlay, then the
    // centred logo and caption. The logo box is 360 × 144, the size of the logo.png the Qt
    // pictures program writes, drawn with Contain; overflow_hidden clips the layers wherever the
    // hero is smaller than them.
    return Element::box()
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .child(Element::box()
                   .relative()
                   .flex_1()
                   .min_h(px(230))
                   .w_full()
                   .overflow_hidden()
                   .bg(Gradient{180, {{0, rgb(0x1E1E1E)}, {1, rgb(0x141414)}}})
                   .child(Element::box().absolute().inset_all(0).w_full().h_full().bg(
                       Gradient{0, {{0, rgba(0x131313, 0xE6)}, {0.8f, rgba(0x131313, 0x26)}}}))
                   .child(Element::box()
                              .absolute()
                              .inset_all(0)
                              .flex_col()
                              .items_center()
                              .justify_center()
                              .gap_px(12)
                              .child(Element::image("logo.png").w(px(360)).h(px(144)).flex_none().fit(ObjectFit::Contain))
                              .child(label("Minecraft 26.3 · Fabric 0.20.0 · Rev. 42", 14, 0xA8A8A8, 20))))
        .child(play_card())
        .child(std::move(feed));
}

// mods sets how many optional-mod rows the right panel lists, 6 or 2 in the sample frames.
inline Element settings_page(int mods) {
    Element chips = Element::box().flex_row().flex_wrap().gap_px(8);
    // Memory chips with ids ram-4 to ram-12 in a wrapping row, so they move to a new line when the
    // panel is narrow.
    for (int gb : {4, 6, 8, 10, 12}) chips.child(button("ram-" + std::to_string(gb), std::to_string(gb) + " GB", false));
    Element cards = Element::box().flex_col().gap_px(8);
    for (int i = 0; i < 3; ++i)
        cards.child(Element::box()
                        .id("card-" + std::to_string(i))
                        .border(1, rgb(0x101010))
                        .pad_y(8)
                        .pad_x(12)
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .gap_px(12)
                        .child(Element::box()
                                   .flex_row()
                                   .items_center()
                                   .gap_px(12)
                                   .flex_1()
                                   .min_w(px(0))
                                   .child(Element::image("icons/official.png").size(px(22)).flex_none())
                                   .child(Element::box()
                                              .flex_col()
                                              .flex_1()
                                              .min_w(px(0))
                                              .child(label("Launcher name", 14, 0xF2F2F2))
                                              .child(label("Isolated profile · open and click Play", 12, 0xA8A8A8, 16))))
                        .child(Element::box().pad_x(8).pad_y(1).border(1, rgb(0x101010)).text_size(10).bold().child_text("USE")));
    Element mod_list = Element::box().flex_col().gap_px(8);
    // Row i has the id opt-i and shows On for odd i, Off for even i.
    for (int i = 0; i < mods; ++i)
        mod_list.child(Element::box()
                           .pad(12)
                           .border(2, rgb(0x101010))
                           .flex_row()
                           .items_center()
                           .justify_between()
                           .gap_px(8)
                           .child(Element::box()
                                      .flex_col()
                                      .flex_1()
                                      .min_w(px(0))
                                      .child(label("Optional mod " + std::to_string(i), 14, 0xF2F2F2, 20))
                                      .child(label("1.2 MB", 12, 0x737373, 16)))
                           .child(button("opt-" + std::to_string(i), i % 2 ? "On" : "Off", false)));
    Element tools = Element::box().flex_row().gap_px(8);
    tools.child(button("repair", "Verify & Repair", true)).child(button("log", "Latest Log", true));
    // The last row wraps, so the tools drop below the caption once both no longer fit side by
    // side.
    Element left = panel("Settings", Element::box()
                                          .flex_col()
                                          .gap_px(16)
                                          .child(cards)
                                          .child(chips)
                                          .child(Element::box()
                                                     .flex_row()
                                                     .items_center()
                                                     .justify_between()
                                                     .gap_px(16)
                                                     .flex_wrap()
                                                     .child(label("Language and tools of this launcher", 12, 0xA8A8A8, 16))
                                                     .child(std::move(tools))));
    // flex_1 with min_w 0 gives the settings panel whatever the 300 px mods column and the 16 px
    // gap leave.
    left.flex_1().min_w(px(0));
    // settings-scroll is flex_1 with min_h 0 so it can be shorter than its content and scroll,
    // e.g. by 120 px in the scrolled frame; items_start keeps both panels at their own height
    // instead of stretching them to the scroll area's.
    return Element::box()
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .child(Element::box()
                   .id("settings-scroll")
                   .flex_1()
                   .min_h(px(0))
                   .overflow_scroll_y()
                   .pad(20)
                   .flex_row()
                   .items_start()
                   .gap_px(16)
                   .child(std::move(left))
                   .child(Element::box().w(px(300)).flex_none().flex_col().gap_px(12).child(panel("Optional Mods", std::move(mod_list)))))
        .child(play_card());
}

// The whole window: `page` 0 is the hero page, 1 the settings page.
inline Element window(int page, int mods = 6, std::string font = {}) {
    // An empty font leaves the root's family unset; the sample frames pass the test font.
    Element root = Element::box().id("root").w_full().h_full().flex_row().bg(0x1C1C1C).text_colour(0xF2F2F2);
    if (!font.empty()) root.font(std::move(font));
    root.child(sidebar());
    // The main column is flex_1 with min_w 0 beside the 222 px sidebar and stacks the header, the
    // page and a flex_none footer; any page other than 0 gives the settings page.
    root.child(Element::box()
                   .flex_1()
                   .min_w(px(0))
                   .h_full()
                   .flex_col()
                   .child(header())
                   .child(page == 0 ? hero_page() : settings_page(mods))
                   .child(Element::box().flex_none().pad_y(4).pad_x(16).border_top(2, rgb(0x101010)).flex_row().justify_center().child(
                       label("NOT AN OFFICIAL PRODUCT. A FOOTER NOTICE.", 12, 0x737373, 16))));
    return root;
}

}  // namespace wyvern::kit::sample
