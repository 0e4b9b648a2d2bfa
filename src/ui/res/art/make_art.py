#!/usr/bin/env python3
"""Writes Pelicap's images as SVG files into ../PNG and ../ICON.

The images are addressed as "PNG:NAME" and "ICON:NAME" resources; the toolkit renders the SVG
at the size it needs. Run after changing anything here and commit the output:
    python3 src/ui/res/art/make_art.py
Look: flat, 4 px corners, 2 px line glyphs; accent red #e5484d for recording, blue #2f6fde for
primary buttons; state strips are normal, hover (lighter), pressed (darker), disabled (grey, 40 %).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = {"PNG": os.path.join(HERE, "..", "PNG"), "ICON": os.path.join(HERE, "..", "ICON")}

RED, BLUE, GREY_TEXT, TITLE = "#e5484d", "#2f6fde", "#333333", "#444444"


def write(kind, name, w, h, body):
    os.makedirs(OUT[kind], exist_ok=True)
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
           f'viewBox="0 0 {w} {h}">\n{body}\n</svg>\n')
    with open(os.path.join(OUT[kind], name + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg)


def shade(hex_color, factor):
    """Lighter (factor > 0, towards white) or darker (factor < 0, towards black)."""
    r, g, b = (int(hex_color[i:i + 2], 16) for i in (1, 3, 5))
    if factor >= 0:
        r, g, b = (int(c + (255 - c) * factor) for c in (r, g, b))
    else:
        r, g, b = (int(c * (1 + factor)) for c in (r, g, b))
    return f"#{r:02x}{g:02x}{b:02x}"


STATES = ("normal", "hover", "pressed", "disabled")


def state_colour(base, state):
    return {"normal": base, "hover": shade(base, 0.15), "pressed": shade(base, -0.15),
            "disabled": "#b8b8b8"}[state]


def strip(kind, name, w, h, vertical, frame, states=STATES):
    """Frames side by side (or stacked), each drawn by frame(state) in a w x h box."""
    parts = []
    for i, state in enumerate(states):
        dx, dy = (0, i * h) if vertical else (i * w, 0)
        opacity = ' opacity="0.4"' if state == "disabled" else ""
        parts.append(f'<g transform="translate({dx},{dy})"{opacity}>{frame(state)}</g>')
    total = (w, h * len(states)) if vertical else (w * len(states), h)
    write(kind, name, total[0], total[1], "\n".join(parts))


# --- glyphs on a 2 px stroke, drawn in a box of size s centred at (cx, cy) ---------------------
def glyph(shape, cx, cy, s, colour):
    st = f'stroke="{colour}" stroke-width="2" fill="none" stroke-linecap="round" stroke-linejoin="round"'
    h = s / 2
    if shape == "record":
        return f'<circle cx="{cx}" cy="{cy}" r="{h * 0.55}" fill="{colour}"/>'
    if shape == "stop":
        q = h * 0.5
        return f'<rect x="{cx - q}" y="{cy - q}" width="{2 * q}" height="{2 * q}" rx="1.5" fill="{colour}"/>'
    if shape == "pause":
        q = h * 0.5
        return (f'<rect x="{cx - q}" y="{cy - q}" width="{q * 0.7}" height="{2 * q}" rx="1" fill="{colour}"/>'
                f'<rect x="{cx + q * 0.3}" y="{cy - q}" width="{q * 0.7}" height="{2 * q}" rx="1" fill="{colour}"/>')
    if shape == "play":
        q = h * 0.55
        return f'<path d="M{cx - q * 0.7},{cy - q} L{cx + q},{cy} L{cx - q * 0.7},{cy + q} Z" fill="{colour}"/>'
    if shape == "close":
        q = h * 0.45
        return f'<path d="M{cx - q},{cy - q} L{cx + q},{cy + q} M{cx + q},{cy - q} L{cx - q},{cy + q}" {st}/>'
    if shape == "minimise":
        q = h * 0.5
        return f'<path d="M{cx - q},{cy} L{cx + q},{cy}" {st}/>'
    if shape == "maximise":
        q = h * 0.45
        return f'<rect x="{cx - q}" y="{cy - q}" width="{2 * q}" height="{2 * q}" rx="1" {st}/>'
    if shape == "restore":
        q = h * 0.36
        return (f'<rect x="{cx - q - 2}" y="{cy - q + 2}" width="{2 * q}" height="{2 * q}" rx="1" {st}/>'
                f'<path d="M{cx - q + 1},{cy - q - 1} L{cx + q + 2},{cy - q - 1} L{cx + q + 2},{cy + q - 1}" {st}/>')
    if shape == "menu":
        q = h * 0.5
        return (f'<path d="M{cx - q},{cy - q * 0.6} L{cx + q},{cy - q * 0.6} M{cx - q},{cy} L{cx + q},{cy} '
                f'M{cx - q},{cy + q * 0.6} L{cx + q},{cy + q * 0.6}" {st}/>')
    if shape == "folder":
        q = h * 0.6
        return (f'<path d="M{cx - q},{cy - q * 0.6} L{cx - q * 0.3},{cy - q * 0.6} L{cx - q * 0.1},{cy - q * 0.35} '
                f'L{cx + q},{cy - q * 0.35} L{cx + q},{cy + q * 0.65} L{cx - q},{cy + q * 0.65} Z" {st}/>')
    if shape == "file":
        q = h * 0.6
        return (f'<path d="M{cx - q * 0.6},{cy - q} L{cx + q * 0.2},{cy - q} L{cx + q * 0.6},{cy - q * 0.6} '
                f'L{cx + q * 0.6},{cy + q} L{cx - q * 0.6},{cy + q} Z M{cx - q * 0.25},{cy} L{cx + q * 0.25},{cy}" {st}/>')
    if shape == "help":
        q = h * 0.6
        return (f'<circle cx="{cx}" cy="{cy}" r="{q}" {st}/>'
                f'<path d="M{cx - q * 0.35},{cy - q * 0.25} A{q * 0.38},{q * 0.38} 0 1 1 {cx},{cy + q * 0.15} '
                f'L{cx},{cy + q * 0.3}" {st}/><circle cx="{cx}" cy="{cy + q * 0.62}" r="1" fill="{colour}"/>')
    if shape == "eye":
        q = h * 0.65
        return (f'<path d="M{cx - q},{cy} Q{cx},{cy - q} {cx + q},{cy} Q{cx},{cy + q} {cx - q},{cy} Z" {st}/>'
                f'<circle cx="{cx}" cy="{cy}" r="{q * 0.28}" fill="{colour}"/>')
    if shape == "eye_off":
        return glyph("eye", cx, cy, s, colour) + (
            f'<path d="M{cx - h * 0.6},{cy + h * 0.6} L{cx + h * 0.6},{cy - h * 0.6}" {st}/>')
    if shape == "globe":
        q = h * 0.6
        return (f'<circle cx="{cx}" cy="{cy}" r="{q}" {st}/><ellipse cx="{cx}" cy="{cy}" rx="{q * 0.45}" ry="{q}" {st}/>'
                f'<path d="M{cx - q},{cy} L{cx + q},{cy}" {st}/>')
    if shape == "chat":
        q = h * 0.6
        return (f'<path d="M{cx - q},{cy - q * 0.7} L{cx + q},{cy - q * 0.7} L{cx + q},{cy + q * 0.4} '
                f'L{cx - q * 0.2},{cy + q * 0.4} L{cx - q * 0.6},{cy + q * 0.8} L{cx - q * 0.6},{cy + q * 0.4} '
                f'L{cx - q},{cy + q * 0.4} Z" {st}/>')
    if shape == "clock":
        q = h * 0.6
        return f'<circle cx="{cx}" cy="{cy}" r="{q}" {st}/><path d="M{cx},{cy - q * 0.55} L{cx},{cy} L{cx + q * 0.45},{cy + q * 0.3}" {st}/>'
    if shape == "arrow_down":
        q = h * 0.35
        return f'<path d="M{cx - q},{cy - q * 0.5} L{cx},{cy + q * 0.5} L{cx + q},{cy - q * 0.5}" {st}/>'
    if shape == "arrow_up":
        q = h * 0.5
        return f'<path d="M{cx},{cy + q} L{cx},{cy - q} M{cx - q * 0.6},{cy - q * 0.4} L{cx},{cy - q} L{cx + q * 0.6},{cy - q * 0.4}" {st}/>'
    if shape == "save":
        q = h * 0.6
        return (f'<path d="M{cx - q},{cy - q} L{cx + q * 0.6},{cy - q} L{cx + q},{cy - q * 0.6} L{cx + q},{cy + q} '
                f'L{cx - q},{cy + q} Z M{cx - q * 0.5},{cy + q} L{cx - q * 0.5},{cy + q * 0.2} L{cx + q * 0.5},{cy + q * 0.2} L{cx + q * 0.5},{cy + q}" {st}/>')
    if shape == "clear":
        q = h * 0.55
        return (f'<path d="M{cx - q},{cy - q * 0.6} L{cx + q},{cy - q * 0.6} M{cx - q * 0.3},{cy - q * 0.6} L{cx - q * 0.3},{cy - q} '
                f'L{cx + q * 0.3},{cy - q} L{cx + q * 0.3},{cy - q * 0.6} M{cx - q * 0.7},{cy - q * 0.6} L{cx - q * 0.55},{cy + q} '
                f'L{cx + q * 0.55},{cy + q} L{cx + q * 0.7},{cy - q * 0.6}" {st}/>')
    raise ValueError(shape)


def flat_button(w, h, base, state, radius=4, border=None):
    fill = state_colour(base, state)
    stroke = f' stroke="{border}" stroke-width="1"' if border else ""
    return f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="{radius}" fill="{fill}"{stroke}/>'


def icon_button(w, h, shape, colour, hover_bg="#000000", hover_alpha=0.06, size=None):
    """A glyph on a transparent button whose hover and pressed states get a faint plate."""
    size = size or min(w, h) * 0.5

    def frame(state):
        plate = {"normal": 0, "hover": hover_alpha, "pressed": hover_alpha * 2, "disabled": 0}[state]
        back = f'<rect width="{w}" height="{h}" rx="4" fill="{hover_bg}" fill-opacity="{plate}"/>' if plate else ""
        return back + glyph(shape, w / 2, h / 2, size, colour)
    return frame


def round_action(d, shape, base):
    """A round, filled action button with a white glyph (record, stop, pause, continue)."""
    def frame(state):
        return (f'<circle cx="{d / 2}" cy="{d / 2}" r="{d / 2 - 1}" fill="{state_colour(base, state)}"/>'
                + glyph(shape, d / 2, d / 2, d * 0.5, "#ffffff"))
    return frame


def logo(size):
    s = size
    return (f'<rect width="{s}" height="{s}" rx="{s * 0.22}" fill="{BLUE}"/>'
            f'<rect x="{s * 0.38}" y="{s * 0.16}" width="{s * 0.24}" height="{s * 0.42}" rx="{s * 0.12}" fill="#ffffff"/>'
            f'<path d="M{s * 0.27},{s * 0.46} A{s * 0.23},{s * 0.23} 0 0 0 {s * 0.73},{s * 0.46} M{s / 2},{s * 0.69} L{s / 2},{s * 0.82} '
            f'M{s * 0.36},{s * 0.82} L{s * 0.64},{s * 0.82}" stroke="#ffffff" stroke-width="{max(2, s * 0.06)}" '
            f'fill="none" stroke-linecap="round"/><circle cx="{s * 0.78}" cy="{s * 0.24}" r="{s * 0.08}" fill="{RED}"/>')


def microphone(w, h):
    """A friendly microphone on a stand: capsule with grille dots, holder arc, stem and foot."""
    cx = w / 2
    dots = "".join(f'<circle cx="{cx + dx}" cy="{y}" r="1.6" fill="#ffffff" fill-opacity="0.3"/>'
                   for y in range(24, 84, 9) for dx in (-12, 0, 12))
    return (f'<rect x="{cx - 24}" y="10" width="48" height="82" rx="24" fill="#5b6b80"/>' + dots +
            f'<path d="M{cx - 36},62 A36,36 0 0 0 {cx + 36},62" stroke="#3e4a5a" stroke-width="5" fill="none" stroke-linecap="round"/>'
            f'<rect x="{cx - 3}" y="98" width="6" height="56" fill="#3e4a5a"/>'
            f'<rect x="{cx - 32}" y="152" width="64" height="10" rx="5" fill="#3e4a5a"/>'
            f'<circle cx="{cx - 11}" cy="30" r="5" fill="#ffffff" fill-opacity="0.35"/>')


def fade(w, h, colour, top_opacity):
    """A faint reflection: `colour` fading downwards from `top_opacity` to nothing."""
    return (f'<defs><linearGradient id="f" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{colour}" '
            f'stop-opacity="{top_opacity}"/><stop offset="1" stop-color="{colour}" stop-opacity="0"/></linearGradient></defs>'
            f'<rect width="{w}" height="{h}" fill="url(#f)"/>')


def solid(w, h, colour, radius=0, border=None):
    stroke = f' stroke="{border}" stroke-width="1"' if border else ""
    inset = 0.5 if border else 0
    return (f'<rect x="{inset}" y="{inset}" width="{w - 2 * inset}" height="{h - 2 * inset}" rx="{radius}" '
            f'fill="{colour}"{stroke}/>')


def shadow_frame(size, margin):
    """White body with a soft shadow in the outer `margin` pixels (drawn as a nine-part image)."""
    rings = []
    for i in range(margin):
        opacity = 0.018 * (i + 1) ** 1.3
        rings.append(f'<rect x="{i + 0.5}" y="{i + 0.5}" width="{size - 2 * i - 1}" height="{size - 2 * i - 1}" '
                     f'rx="{margin - i + 2}" fill="none" stroke="#000000" stroke-opacity="{opacity:.3f}"/>')
    body = f'<rect x="{margin}" y="{margin}" width="{size - 2 * margin}" height="{size - 2 * margin}" rx="2" fill="#ffffff"/>'
    return "".join(rings) + body


def main():
    # Dialogs.
    write("PNG", "SHADOW_BG_PNG", 24, 24, shadow_frame(24, 5))
    write("PNG", "HLINE_BG_PNG", 8, 1, solid(8, 1, "#e5e5e5"))
    strip("PNG", "STRONGBTN_SKIN_PNG", 100, 30, False, lambda s: flat_button(100, 30, BLUE, s))
    strip("PNG", "NORMALBTN_SKIN_PNG", 100, 30, False,
          lambda s: flat_button(100, 30, "#f4f5f7", s, border="#d0d3d9"))
    strip("PNG", "BTN_DLGCLOSE_PNG", 24, 24, True, icon_button(24, 24, "close", "#666666", size=12))
    write("PNG", "DLG_BG1", 40, 40, solid(40, 40, BLUE))
    write("PNG", "DLG_BG2", 40, 40, solid(40, 40, "#ffffff"))
    write("PNG", "JINDUBEI", 40, 12, solid(40, 12, "#e6e9ef", radius=6))
    write("PNG", "JINDUQIAN", 40, 12, solid(40, 12, BLUE, radius=6))
    write("PNG", "JINDUZHISHU", 44, 26,
          f'<path d="M4,1 L40,1 Q43,1 43,4 L43,17 Q43,20 40,20 L26,20 L22,25 L18,20 L4,20 Q1,20 1,17 L1,4 Q1,1 4,1 Z" '
          f'fill="{BLUE}"/>')

    # Identity.
    write("PNG", "LOGO_PNG", 40, 40, logo(40))
    write("ICON", "ICON_LOGO", 64, 64, logo(64))
    write("ICON", "ICON_LOGO_28", 28, 28, logo(28))
    write("PNG", "IMG_VERSION1", 80, 22 * 4, "".join(
        f'<g transform="translate(0,{i * 22})"><rect x="0.5" y="0.5" width="79" height="21" rx="11" '
        f'fill="{state_colour(RED, s)}"/>{glyph("arrow_up", 14, 11, 12, "#ffffff")}</g>' for i, s in enumerate(STATES)))

    # Main window: backgrounds.
    write("PNG", "ALL_BG", 40, 40, shadow_frame(40, 10))
    write("PNG", "TOP_PNG_BG", 40, 60, solid(40, 60, "#ffffff") + '<rect y="59" width="40" height="1" fill="#e5e5e5"/>')
    write("PNG", "BOTTOM_PNG_BG", 40, 40, solid(40, 40, "#f7f7f8") + '<rect width="40" height="1" fill="#e5e5e5"/>')
    write("PNG", "GONGNENGQU_BG", 40, 50, solid(40, 50, "#ffffff") + '<rect y="49" width="40" height="1" fill="#eeeeee"/>')
    write("PNG", "SHUCHU_BG", 280, 24, solid(280, 24, "#ffffff", radius=3, border="#d5d5d5"))
    write("PNG", "TEXT_INPUT_BG", 100, 24, solid(100, 24, "#ffffff", radius=3, border="#d5d5d5"))
    write("PNG", "ID3_BG", 40, 40, solid(40, 40, "#ffffff", radius=4, border="#e5e5e5"))
    write("PNG", "BG_HM_PNG", 40, 40, solid(40, 40, "#eeeeee"))
    write("PNG", "BG_CT_PNG", 40, 40, solid(40, 40, "#f4f5f7", radius=4))
    write("PNG", "BG_ADD_PNG", 40, 40, solid(40, 40, "#ffffff", radius=4, border="#d0d3d9")
          + '<path d="M20,12 L20,28 M12,20 L28,20" stroke="#999999" stroke-width="2" stroke-linecap="round"/>')
    write("PNG", "BG_MENU_PNG", 40, 40, solid(40, 40, "#ffffff", radius=4, border="#d5d5d5"))
    write("PNG", "FLOW_PNG", 150, 80,
          f'<rect x="0.5" y="0.5" width="149" height="79" rx="8" fill="#2b2f36" fill-opacity="0.92"/>')
    write("PNG", "FG_PNG", 40, 40, solid(40, 40, "#ffffff", radius=4))
    write("PNG", "SCROLL_BAR_PNG", 8 * 4, 40, "".join(
        f'<rect x="{i * 8 + 1}" y="1" width="6" height="38" rx="3" fill="{state_colour("#c4c7cc", s)}"/>'
        for i, s in enumerate(STATES)))

    # Level bars and reflections.
    write("PNG", "tip_1", 20, 200,
          '<defs><linearGradient id="g" x1="0" y1="1" x2="0" y2="0"><stop offset="0" stop-color="#30c46b"/>'
          '<stop offset="0.6" stop-color="#f5c542"/><stop offset="1" stop-color="#e5484d"/></linearGradient></defs>'
          '<rect width="20" height="200" fill="url(#g)"/>')
    write("PNG", "tip_2", 20, 200, solid(20, 200, "#f6f6f7"))
    write("PNG", "DAO_YING", 20, 45, fade(20, 45, "#30c46b", 0.22))
    write("PNG", "DAO_MIC", 82, 45, fade(82, 45, "#5b6b80", 0.18))
    write("PNG", "BG_CHATU_PNG", 110, 180, microphone(110, 180))
    write("PNG", "JISHI_PNG", 16, 16, glyph("clock", 8, 8, 14, "#555555"))
    # The recording indicator of the main window: a red dot with a soft halo.
    write("PNG", "RECORDING_PNG", 16, 16,
          f'<circle cx="8" cy="8" r="7" fill="{RED}" fill-opacity="0.25"/><circle cx="8" cy="8" r="4.5" fill="{RED}"/>')

    # Caption buttons (stacked states).
    for name, shape in (("BTN_CLOSE", "close"), ("BTN_MAXIMIZE", "maximise"), ("BTN_MINIMIZE", "minimise"),
                        ("BTN_MENU", "menu"), ("BTN_RESTORE", "restore"), ("BTN_ID3_CLOSE", "close")):
        strip("PNG", name, 40, 40, True, icon_button(40, 40, shape, "#666666", size=22))

    # Record, stop, pause, continue (30 x 30, stacked states).
    for name, shape, base in (("BTN_START", "record", RED), ("BTN_STOP", "stop", RED),
                              ("BTN_PAUSE", "pause", BLUE), ("BTN_CONTINUE", "play", BLUE)):
        strip("PNG", name, 30, 30, True, round_action(30, shape, base))

    # Floating window buttons (24 x 24, stacked states, white glyphs on the dark window).
    for name, shape in (("FLOW_START_PNG", "record"), ("FLOW_PAUSE_PNG", "pause"), ("FLOW_STOP_PNG", "stop")):
        strip("PNG", name, 24, 24, True, icon_button(24, 24, shape, "#ffffff", hover_bg="#ffffff",
                                                     hover_alpha=0.12, size=16))

    # Text-and-icon buttons of the settings rows and the bottom bar (stacked states).
    def text_button(w, h, shape, colour):
        def frame(state):
            plate = {"normal": "#ffffff", "hover": "#f1f5fd", "pressed": "#e3ebfb", "disabled": "#ffffff"}[state]
            return (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="4" fill="{plate}" stroke="#d0d3d9"/>'
                    + glyph(shape, 14, h / 2, 12, colour))
        return frame
    strip("PNG", "BTN_PATH_CHOICE", 100, 24, True, text_button(100, 24, "folder", BLUE))
    strip("PNG", "PATH_CHANGE", 100, 24, True, text_button(100, 24, "folder", BLUE))
    strip("PNG", "BTN_ICON1", 100, 30, True, icon_button(100, 30, "globe", "#666666", size=14))
    strip("PNG", "BTN_QQ", 100, 30, True, icon_button(100, 30, "chat", "#666666", size=14))
    strip("PNG", "BTN_BUTTON", 100, 30, True, lambda s: flat_button(100, 30, "#f4f5f7", s, border="#d0d3d9"))
    strip("PNG", "BTN_SAVE", 30, 30, True, icon_button(30, 30, "save", "#666666", size=16))
    strip("PNG", "BTN_CLEAR", 30, 30, True, icon_button(30, 30, "clear", "#666666", size=16))

    # Combo box parts.
    strip("PNG", "BTN_COMBOBOX_PNG", 20, 24, True, icon_button(20, 24, "arrow_down", "#666666", size=14))
    write("PNG", "BTN_COMBOBOX_EMPTY_PNG", 20, 24, "")
    strip("PNG", "TAB_LEFT", 100, 24, True,
          lambda s: f'<rect width="100" height="24" fill="{ {"normal": "#ffffff", "hover": "#f1f5fd", "pressed": "#e3ebfb"}[s] }"/>',
          states=("normal", "hover", "pressed"))
    write("PNG", "ITEM_PNG", 100, 24, solid(100, 24, "#f1f5fd"))

    # Menu icons (16 x 16).
    for name, shape, colour in (("SHOW_VIEW", "eye", "#555555"), ("HIDE_WIN", "eye_off", "#555555"),
                                ("OPEN_MULU", "folder", "#555555"), ("OPEN_FILE", "file", "#555555"),
                                ("CON_HELP", "help", "#555555")):
        write("PNG", name, 16, 16, glyph(shape, 8, 8, 14, colour))


if __name__ == "__main__":
    main()
