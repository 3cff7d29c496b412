// Drawing avatars on a canvas: one script for the two avatar pages, the history page and the catalogue's thumbnails,
// so a thumbnail always looks like the part the pages draw. ES5 only.
//
// Every part is a fixed function of its id: the id seeds a small number generator that picks the shape and pattern
// within the part's kind, so two ids of one kind look different and one avatar looks the same every time. Id 0 is
// "no part" for the kinds a person may go without (glasses, hat, hobby, feature, expression, bubble).
//
// A person is an object with the part ids (hair, face, eyebrow, eye, mouth, nose, feature, glass, cloth, hat, hobby,
// background, express, bubble), hairColor and faceColor ("#RRGGBB"; anything else takes the default) and bubbleLines
// (the bubble's text lines). A part looks the same whoever wears it, as its one thumbnail shows it: hair and clothes
// from the women's own id ranges (10000-19999, 30000-39999) are cut for a woman (long hair, narrower shoulders).
//
//   AvatarDraw.scene(ctx, persons, x, y, w, h, options)   background of persons[0] and each person side by side;
//                                                          options.selected: index of a person to mark with a halo
//   AvatarDraw.thumbnail(ctx, kind, id, w, h)             one part alone, as the catalogue shows it
//   AvatarDraw.preset(ctx, preset, w, h)                  a shortcut preset (cloth, background, hobby, hat)
//   AvatarDraw.pageCanvas()                               the page's one canvas, covering the viewport

var AvatarDraw = (function () {
    var DEFAULT_HAIR = '#282828', DEFAULT_SKIN = '#fedcb7';

    // ---- numbers from ids ----
    // A Park-Miller generator seeded by the kind and the id: exact in double arithmetic, so the same everywhere.
    function generator(kind, id) {
        var seed = 0;
        for (var i = 0; i < kind.length; i++) seed = (seed * 31 + kind.charCodeAt(i)) % 2147483647;
        seed = (seed + (Math.abs(id) + 1) * 7919) % 2147483647;
        if (seed <= 0) seed += 2147483646;
        function next() {
            seed = (seed * 48271) % 2147483647;
            return (seed - 1) / 2147483646;
        }
        next(); next();
        return {
            real: function (a, b) { return a + (b - a) * next(); },
            pick: function (n) { return Math.floor(next() * n) % n; }
        };
    }

    // ---- colours ----
    function isHex(c) { return typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c); }
    function rgb(hex) {
        return [parseInt(hex.substr(1, 2), 16), parseInt(hex.substr(3, 2), 16), parseInt(hex.substr(5, 2), 16)];
    }
    function css(c) { return 'rgb(' + Math.round(c[0]) + ',' + Math.round(c[1]) + ',' + Math.round(c[2]) + ')'; }
    function shade(hex, f) {
        var c = rgb(hex);
        for (var i = 0; i < 3; i++) c[i] = f < 0 ? c[i] * (1 + f) : c[i] + (255 - c[i]) * f;
        return css(c);
    }
    function hsl(h, s, l) {
        h = ((h % 360) + 360) % 360 / 60;
        var c = (1 - Math.abs(2 * l - 1)) * s, x = c * (1 - Math.abs(h % 2 - 1)), m = l - c / 2, r;
        if (h < 1) r = [c, x, 0]; else if (h < 2) r = [x, c, 0]; else if (h < 3) r = [0, c, x];
        else if (h < 4) r = [0, x, c]; else if (h < 5) r = [x, 0, c]; else r = [c, 0, x];
        return css([(r[0] + m) * 255, (r[1] + m) * 255, (r[2] + m) * 255]);
    }

    // ---- shapes ----
    function ellipse(ctx, x, y, rx, ry) { ctx.beginPath(); ctx.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2); }
    function circle(ctx, x, y, r) { ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); }
    function fillWith(ctx, color, outline) {
        ctx.fillStyle = color;
        ctx.fill();
        if (outline) { ctx.strokeStyle = outline; ctx.lineWidth = 1.2; ctx.stroke(); }
    }
    function line(ctx, color, width, points) {
        ctx.beginPath();
        ctx.moveTo(points[0], points[1]);
        for (var i = 2; i < points.length; i += 2) ctx.lineTo(points[i], points[i + 1]);
        ctx.strokeStyle = color;
        ctx.lineWidth = width;
        ctx.stroke();
    }
    function curve(ctx, color, width, x0, y0, cx, cy, x1, y1) {
        ctx.beginPath();
        ctx.moveTo(x0, y0);
        ctx.quadraticCurveTo(cx, cy, x1, y1);
        ctx.strokeStyle = color;
        ctx.lineWidth = width;
        ctx.stroke();
    }
    function star(ctx, x, y, r, points, color) {
        ctx.beginPath();
        for (var i = 0; i < points * 2; i++) {
            var a = -Math.PI / 2 + i * Math.PI / points, rr = i % 2 ? r * 0.45 : r;
            ctx.lineTo(x + rr * Math.cos(a), y + rr * Math.sin(a));
        }
        ctx.closePath();
        fillWith(ctx, color, 'rgba(0,0,0,0.35)');
    }
    function heart(ctx, x, y, s, color) {
        ctx.beginPath();
        ctx.moveTo(x, y + s * 0.35);
        ctx.bezierCurveTo(x - s, y - s * 0.4, x - s * 0.4, y - s, x, y - s * 0.35);
        ctx.bezierCurveTo(x + s * 0.4, y - s, x + s, y - s * 0.4, x, y + s * 0.35);
        fillWith(ctx, color, 'rgba(0,0,0,0.3)');
    }

    // ---- the parts, in a 100 x 100 box: head centre (50, 42) ----
    var HEAD_X = 50, HEAD_Y = 42;

    function womansCut(id) { return (id >= 10000 && id < 20000) || (id >= 30000 && id < 40000); }
    // The first row of both hair lists shows one picture, so the woman's first hair (10000) is the man's (0).
    function hairId(id) { return id === 10000 ? 0 : id; }

    function background(ctx, id, w, h) {
        var g = generator('background', id), hue = g.real(0, 360), pattern = g.pick(6);
        ctx.fillStyle = hsl(hue, g.real(0.35, 0.7), g.real(0.78, 0.9));
        ctx.fillRect(0, 0, w, h);
        var ink = hsl(hue + g.real(20, 160), g.real(0.4, 0.8), g.real(0.6, 0.8)), step = g.real(10, 24) * w / 100, i, j;
        ctx.fillStyle = ink;
        if (pattern === 0) {
            for (i = 0; i < w + h; i += step * 2) {
                ctx.beginPath(); ctx.moveTo(i, 0); ctx.lineTo(i + step, 0); ctx.lineTo(i + step - h, h); ctx.lineTo(i - h, h);
                ctx.closePath(); ctx.fill();
            }
        } else if (pattern === 1) {
            for (i = step / 2; i < w; i += step) for (j = step / 2; j < h; j += step) { circle(ctx, i, j, step / 5); ctx.fill(); }
        } else if (pattern === 2) {
            for (j = 0; j < h; j += step * 2) ctx.fillRect(0, j, w, step);
        } else if (pattern === 3) {
            for (i = 0; i < 16; i++) {
                var a = i * Math.PI / 8;
                ctx.beginPath(); ctx.moveTo(w / 2, h / 2);
                ctx.arc(w / 2, h / 2, w + h, a, a + Math.PI / 16); ctx.closePath(); ctx.fill();
            }
        } else if (pattern === 4) {
            for (i = 0; i < 7; i++) star(ctx, g.real(0, w), g.real(0, h), g.real(4, 9) * w / 100, 5, ink);
        } else {
            ctx.fillRect(0, h * g.real(0.55, 0.8), w, h);
            ctx.fillStyle = hsl(hue + 180, 0.5, 0.7);
            circle(ctx, w * g.real(0.15, 0.85), h * g.real(0.1, 0.3), w * 0.08); ctx.fill();
        }
    }

    function hairBack(ctx, id, color) {
        id = hairId(id);
        var g = generator('hair', id), style = g.pick(6), length = g.real(0, 1);
        var long = womansCut(id);
        if (style === 5 && !long) return;  // short crop: nothing behind the head
        // A woman's hair falls below the chin; a man's ends about the ears.
        var bottom = long ? HEAD_Y + 10 + (0.4 + length * 0.6) * 40 : HEAD_Y - 2 + length * 12;
        var spread = long ? 27 + g.real(0, 8) : 25 + g.real(0, 3);
        ctx.beginPath();
        ctx.moveTo(HEAD_X - spread, HEAD_Y);
        ctx.quadraticCurveTo(HEAD_X - spread - 4, bottom, HEAD_X - spread + 6 + style * 2, bottom);
        ctx.lineTo(HEAD_X + spread - 6 - style * 2, bottom);
        ctx.quadraticCurveTo(HEAD_X + spread + 4, bottom, HEAD_X + spread, HEAD_Y);
        ctx.arc(HEAD_X, HEAD_Y, spread, 0, Math.PI, true);
        fillWith(ctx, shade(color, -0.15), shade(color, -0.5));
    }

    function hairFront(ctx, id, color) {
        id = hairId(id);
        var g = generator('hair', id), style = g.pick(6), part = g.real(-10, 10), volume = g.real(2, 9), i;
        var top = HEAD_Y - 24 - volume;
        ctx.beginPath();
        ctx.moveTo(HEAD_X - 25, HEAD_Y - 2);
        ctx.quadraticCurveTo(HEAD_X - 28, top, HEAD_X + part, top + 2);
        ctx.quadraticCurveTo(HEAD_X + 28, top, HEAD_X + 25, HEAD_Y - 2);
        if (style === 0) {          // straight fringe
            ctx.lineTo(HEAD_X + 22, HEAD_Y - 12); ctx.lineTo(HEAD_X - 22, HEAD_Y - 12);
        } else if (style === 1) {   // side sweep
            ctx.quadraticCurveTo(HEAD_X + part, HEAD_Y - 18, HEAD_X - 22, HEAD_Y - 8);
        } else if (style === 2) {   // spikes
            var n = 4 + g.pick(4);
            for (i = n; i >= 0; i--) ctx.lineTo(HEAD_X - 23 + 46 * i / n, HEAD_Y - (i % 2 ? 8 : 16));
        } else if (style === 3) {   // parted curtains
            ctx.quadraticCurveTo(HEAD_X + part + 6, HEAD_Y - 16, HEAD_X + part, HEAD_Y - 20);
            ctx.quadraticCurveTo(HEAD_X + part - 6, HEAD_Y - 16, HEAD_X - 25, HEAD_Y - 2);
        } else if (style === 4) {   // curls
            for (i = 5; i >= 0; i--) ctx.arc(HEAD_X - 21 + 8.4 * i, HEAD_Y - 13, 4.5, 0, Math.PI, false);
        } else {                    // crop
            ctx.lineTo(HEAD_X + 24, HEAD_Y - 14); ctx.quadraticCurveTo(HEAD_X, HEAD_Y - 20, HEAD_X - 24, HEAD_Y - 14);
        }
        ctx.closePath();
        fillWith(ctx, color, shade(color, -0.5));
        line(ctx, shade(color, 0.35), 1.2, [HEAD_X + part - 8, top + 6, HEAD_X + part - 2, top + 5]);
    }

    function face(ctx, id, skin) {
        var g = generator('face', id), shape = g.pick(4), wide = g.real(19, 24), tall = g.real(22, 27);
        ctx.fillStyle = skin;
        ctx.fillRect(HEAD_X - 6, HEAD_Y + 18, 12, 12);  // neck
        ctx.beginPath();
        if (shape === 0) ctx.ellipse(HEAD_X, HEAD_Y, wide, tall, 0, 0, Math.PI * 2);
        else if (shape === 1) {     // square jaw
            ctx.moveTo(HEAD_X - wide, HEAD_Y - tall * 0.4);
            ctx.quadraticCurveTo(HEAD_X - wide, HEAD_Y - tall, HEAD_X, HEAD_Y - tall);
            ctx.quadraticCurveTo(HEAD_X + wide, HEAD_Y - tall, HEAD_X + wide, HEAD_Y - tall * 0.4);
            ctx.lineTo(HEAD_X + wide * 0.9, HEAD_Y + tall * 0.6);
            ctx.quadraticCurveTo(HEAD_X, HEAD_Y + tall * 1.1, HEAD_X - wide * 0.9, HEAD_Y + tall * 0.6);
        } else if (shape === 2) {   // egg
            ctx.moveTo(HEAD_X, HEAD_Y - tall);
            ctx.bezierCurveTo(HEAD_X + wide * 1.3, HEAD_Y - tall, HEAD_X + wide * 0.8, HEAD_Y + tall, HEAD_X, HEAD_Y + tall);
            ctx.bezierCurveTo(HEAD_X - wide * 0.8, HEAD_Y + tall, HEAD_X - wide * 1.3, HEAD_Y - tall, HEAD_X, HEAD_Y - tall);
        } else ctx.arc(HEAD_X, HEAD_Y, (wide + tall) / 2, 0, Math.PI * 2);
        ctx.closePath();
        fillWith(ctx, skin, shade(isHex(skin) ? skin : DEFAULT_SKIN, -0.35));
        ellipse(ctx, HEAD_X - wide - 1, HEAD_Y + 2, 3, 5); fillWith(ctx, skin);   // ears
        ellipse(ctx, HEAD_X + wide + 1, HEAD_Y + 2, 3, 5); fillWith(ctx, skin);
    }

    function eyebrow(ctx, id, color) {
        var g = generator('eyebrow', id), tilt = g.real(-4, 4), arch = g.real(-3, 3), width = g.real(1.2, 3.2);
        var ink = shade(color, -0.3);
        for (var side = -1; side <= 1; side += 2) {
            var x = HEAD_X + side * 9;
            curve(ctx, ink, width, x - side * 5, HEAD_Y - 9 + tilt, x, HEAD_Y - 11 - arch, x + side * 5, HEAD_Y - 9 - tilt);
        }
    }

    function eye(ctx, id) {
        var g = generator('eye', id), style = g.pick(5), size = g.real(2.2, 4.2), iris = hsl(g.real(0, 360), 0.5, 0.35);
        for (var side = -1; side <= 1; side += 2) {
            var x = HEAD_X + side * 9, y = HEAD_Y - 2;
            if (style === 0) { circle(ctx, x, y, size * 0.6); fillWith(ctx, '#222'); }
            else if (style === 1) {
                ellipse(ctx, x, y, size * 1.3, size); fillWith(ctx, '#fff', '#333');
                circle(ctx, x + side * 0.5, y, size * 0.6); fillWith(ctx, iris);
                circle(ctx, x + side * 0.5, y, size * 0.25); fillWith(ctx, '#000');
            } else if (style === 2) curve(ctx, '#222', 1.6, x - 4, y, x, y - size * 1.2, x + 4, y);
            else if (style === 3) {
                ellipse(ctx, x, y, size * 1.1, size * 1.5); fillWith(ctx, '#fff', '#222');
                circle(ctx, x, y + 0.6, size * 0.9); fillWith(ctx, iris);
                circle(ctx, x + 0.8, y - 0.6, size * 0.3); fillWith(ctx, '#fff');
                line(ctx, '#222', 1.2, [x - size, y - size * 1.4, x - size * 1.6, y - size * 2]);
            } else {
                curve(ctx, '#222', 1.4, x - 4, y - 1, x, y + size, x + 4, y - 1);
                line(ctx, '#222', 1, [x + side * 4, y - 1, x + side * 6, y - 3]);
            }
        }
    }

    function nose(ctx, id, skin) {
        var g = generator('nose', id), style = g.pick(4), s = g.real(2, 4.5), ink = shade(isHex(skin) ? skin : DEFAULT_SKIN, -0.45);
        var y = HEAD_Y + 6;
        if (style === 0) { circle(ctx, HEAD_X, y, s * 0.5); fillWith(ctx, ink); }
        else if (style === 1) line(ctx, ink, 1.2, [HEAD_X, y - s * 2, HEAD_X - s * 0.6, y + s * 0.5, HEAD_X + s * 0.4, y + s * 0.5]);
        else if (style === 2) curve(ctx, ink, 1.2, HEAD_X - s, y, HEAD_X, y + s, HEAD_X + s, y);
        else { ellipse(ctx, HEAD_X - s * 0.5, y, 0.8, 0.6); fillWith(ctx, ink); ellipse(ctx, HEAD_X + s * 0.5, y, 0.8, 0.6); fillWith(ctx, ink); }
    }

    function mouth(ctx, id) {
        var g = generator('mouth', id), style = g.pick(5), wide = g.real(4, 9), y = HEAD_Y + 13;
        var lip = hsl(g.real(340, 370), 0.6, 0.45);
        if (style === 0) curve(ctx, lip, 1.6, HEAD_X - wide, y, HEAD_X, y + wide * 0.6, HEAD_X + wide, y);
        else if (style === 1) {
            ctx.beginPath(); ctx.moveTo(HEAD_X - wide, y); ctx.quadraticCurveTo(HEAD_X, y + wide * 1.1, HEAD_X + wide, y);
            ctx.closePath(); fillWith(ctx, '#7a1f24', lip);
            ctx.fillStyle = '#fff'; ctx.fillRect(HEAD_X - wide * 0.6, y, wide * 1.2, 1.5);
        } else if (style === 2) line(ctx, lip, 1.6, [HEAD_X - wide * 0.7, y + 1, HEAD_X + wide * 0.7, y + 1]);
        else if (style === 3) { ellipse(ctx, HEAD_X, y + 1, wide * 0.35, wide * 0.45); fillWith(ctx, '#7a1f24', lip); }
        else curve(ctx, lip, 1.6, HEAD_X - wide, y + 3, HEAD_X, y - wide * 0.4, HEAD_X + wide, y + 3);
    }

    function feature(ctx, id, hair) {
        if (!id) return;
        var g = generator('feature', id), style = g.pick(5), i;
        if (style === 0) {          // blush
            ellipse(ctx, HEAD_X - 13, HEAD_Y + 7, 4, 2.2); fillWith(ctx, 'rgba(255,90,110,0.45)');
            ellipse(ctx, HEAD_X + 13, HEAD_Y + 7, 4, 2.2); fillWith(ctx, 'rgba(255,90,110,0.45)');
        } else if (style === 1) {   // freckles
            for (i = 0; i < 6; i++) { circle(ctx, HEAD_X + (i < 3 ? -1 : 1) * g.real(9, 16), HEAD_Y + g.real(3, 8), 0.7); fillWith(ctx, '#9b5a35'); }
        } else if (style === 2) {   // beard
            ctx.beginPath(); ctx.moveTo(HEAD_X - 20, HEAD_Y + 4);
            ctx.quadraticCurveTo(HEAD_X, HEAD_Y + g.real(34, 44), HEAD_X + 20, HEAD_Y + 4);
            ctx.quadraticCurveTo(HEAD_X, HEAD_Y + 22, HEAD_X - 20, HEAD_Y + 4);
            fillWith(ctx, shade(hair, -0.1), shade(hair, -0.5));
        } else if (style === 3) {   // moustache
            ctx.beginPath(); ctx.moveTo(HEAD_X, HEAD_Y + 10);
            ctx.quadraticCurveTo(HEAD_X - 10, HEAD_Y + 6, HEAD_X - g.real(8, 13), HEAD_Y + 13);
            ctx.quadraticCurveTo(HEAD_X - 5, HEAD_Y + 10, HEAD_X, HEAD_Y + 12);
            ctx.quadraticCurveTo(HEAD_X + 5, HEAD_Y + 10, HEAD_X + 12, HEAD_Y + 13);
            ctx.quadraticCurveTo(HEAD_X + 10, HEAD_Y + 6, HEAD_X, HEAD_Y + 10);
            fillWith(ctx, shade(hair, -0.1));
        } else {                    // plaster
            ctx.save(); ctx.translate(HEAD_X + 12, HEAD_Y + 4); ctx.rotate(g.real(-0.8, 0.8));
            ctx.fillStyle = '#f3c9a0'; ctx.fillRect(-5, -1.8, 10, 3.6); ctx.strokeStyle = '#b08060'; ctx.lineWidth = 0.6;
            ctx.strokeRect(-5, -1.8, 10, 3.6); ctx.restore();
        }
    }

    function express(ctx, id) {
        if (!id) return;
        var g = generator('express', id), style = g.pick(5), side = g.pick(2) ? 1 : -1;
        if (style === 0) {          // sweat drop
            ctx.beginPath(); ctx.moveTo(HEAD_X + side * 22, HEAD_Y - 18);
            ctx.quadraticCurveTo(HEAD_X + side * 27, HEAD_Y - 8, HEAD_X + side * 22, HEAD_Y - 7);
            ctx.quadraticCurveTo(HEAD_X + side * 17, HEAD_Y - 8, HEAD_X + side * 22, HEAD_Y - 18);
            fillWith(ctx, '#8fd0ff', '#3d8fd0');
        } else if (style === 1) {   // anger mark
            var x = HEAD_X + side * 17, y = HEAD_Y - 20;
            line(ctx, '#e0262f', 1.6, [x - 4, y - 1, x - 1, y - 1, x - 1, y - 4]);
            line(ctx, '#e0262f', 1.6, [x + 4, y + 1, x + 1, y + 1, x + 1, y + 4]);
        } else if (style === 2) {   // tears
            ctx.fillStyle = 'rgba(90,170,255,0.8)';
            ctx.fillRect(HEAD_X - 11, HEAD_Y + 1, 2, g.real(8, 14)); ctx.fillRect(HEAD_X + 9, HEAD_Y + 1, 2, g.real(8, 14));
        } else if (style === 3) star(ctx, HEAD_X + side * 24, HEAD_Y - 24, g.real(4, 6), 5, '#ffd23a');
        else heart(ctx, HEAD_X + side * 24, HEAD_Y - 22, g.real(4, 6), '#ff4d6d');
    }

    function glasses(ctx, id) {
        if (!id) return;
        var g = generator('glass', id), style = g.pick(4), frame = hsl(g.real(0, 360), g.real(0, 0.7), g.real(0.1, 0.4));
        var r = g.real(5, 7);
        for (var side = -1; side <= 1; side += 2) {
            var x = HEAD_X + side * 9, y = HEAD_Y - 2;
            if (style === 0) { circle(ctx, x, y, r); fillWith(ctx, 'rgba(255,255,255,0.2)'); ctx.strokeStyle = frame; ctx.lineWidth = 1.4; ctx.stroke(); }
            else if (style === 1) { ctx.strokeStyle = frame; ctx.lineWidth = 1.4; ctx.strokeRect(x - r, y - r * 0.7, r * 2, r * 1.4); }
            else if (style === 2) { ellipse(ctx, x, y, r, r * 0.7); fillWith(ctx, 'rgba(20,20,30,0.85)', frame); }
            else { ellipse(ctx, x, y + 1, r, r * 0.6); fillWith(ctx, hsl(g.real(0, 360), 0.8, 0.5)); }
        }
        line(ctx, frame, 1.2, [HEAD_X - 9 + r, HEAD_Y - 2, HEAD_X + 9 - r, HEAD_Y - 2]);
    }

    function hat(ctx, id) {
        if (!id) return;
        var g = generator('hat', id), style = g.pick(5), color = hsl(g.real(0, 360), g.real(0.4, 0.8), g.real(0.3, 0.55));
        var band = hsl(g.real(0, 360), 0.7, 0.7), y = HEAD_Y - 20;
        if (style === 0) {          // cap
            ctx.beginPath(); ctx.arc(HEAD_X, y + 4, 24, Math.PI, 0, false); ctx.closePath(); fillWith(ctx, color, '#222');
            ctx.beginPath(); ctx.ellipse(HEAD_X + 16, y + 4, 16, 3.5, 0, 0, Math.PI * 2); fillWith(ctx, shade(g.pick(2) ? '#335599' : '#aa3333', 0), '#222');
        } else if (style === 1) {   // top hat
            ctx.fillStyle = color; ctx.fillRect(HEAD_X - 15, y - 22, 30, 24); ctx.fillRect(HEAD_X - 26, y, 52, 4);
            ctx.fillStyle = band; ctx.fillRect(HEAD_X - 15, y - 4, 30, 4);
        } else if (style === 2) {   // beanie
            ctx.beginPath(); ctx.arc(HEAD_X, y + 6, 25, Math.PI, 0, false); ctx.closePath(); fillWith(ctx, color, '#222');
            ctx.fillStyle = band; ctx.fillRect(HEAD_X - 25, y + 2, 50, 6);
            circle(ctx, HEAD_X, y - 20, 5); fillWith(ctx, band);
        } else if (style === 3) {   // crown
            ctx.beginPath(); ctx.moveTo(HEAD_X - 18, y + 2); ctx.lineTo(HEAD_X - 20, y - 14); ctx.lineTo(HEAD_X - 9, y - 4);
            ctx.lineTo(HEAD_X, y - 18); ctx.lineTo(HEAD_X + 9, y - 4); ctx.lineTo(HEAD_X + 20, y - 14); ctx.lineTo(HEAD_X + 18, y + 2);
            ctx.closePath(); fillWith(ctx, '#ffcc33', '#b8860b');
            circle(ctx, HEAD_X, y - 5, 2.5); fillWith(ctx, color);
        } else {                    // bow
            ctx.beginPath(); ctx.moveTo(HEAD_X + 14, y + 2); ctx.lineTo(HEAD_X + 2, y - 8); ctx.lineTo(HEAD_X + 2, y + 10); ctx.closePath();
            ctx.moveTo(HEAD_X + 14, y + 2); ctx.lineTo(HEAD_X + 26, y - 8); ctx.lineTo(HEAD_X + 26, y + 10); ctx.closePath();
            fillWith(ctx, color, '#222');
            circle(ctx, HEAD_X + 14, y + 2, 3); fillWith(ctx, band);
        }
    }

    function cloth(ctx, id) {
        var g = generator('cloth', id), style = g.pick(5), color = hsl(g.real(0, 360), g.real(0.3, 0.85), g.real(0.3, 0.6));
        var trim = hsl(g.real(0, 360), 0.6, 0.8), shoulders = womansCut(id) ? 26 : 32, top = 70;
        ctx.beginPath();
        ctx.moveTo(HEAD_X - shoulders, 100);
        ctx.quadraticCurveTo(HEAD_X - shoulders, top, HEAD_X - 8, top - 2);
        ctx.lineTo(HEAD_X + 8, top - 2);
        ctx.quadraticCurveTo(HEAD_X + shoulders, top, HEAD_X + shoulders, 100);
        ctx.closePath();
        fillWith(ctx, color, shade('#000000', 0));
        ctx.save();
        ctx.clip();
        var i;
        if (style === 0) { ctx.fillStyle = trim; for (i = top; i < 100; i += 6) ctx.fillRect(0, i, 100, 2.5); }
        else if (style === 1) { ctx.fillStyle = trim; for (i = 0; i < 4; i++) { circle(ctx, HEAD_X, top + 6 + i * 7, 1.3); ctx.fill(); } }
        else if (style === 2) { ctx.beginPath(); ctx.moveTo(HEAD_X - 8, top - 2); ctx.lineTo(HEAD_X, top + 12); ctx.lineTo(HEAD_X + 8, top - 2); fillWith(ctx, '#fff'); ctx.fillStyle = hsl(g.real(0, 360), 0.7, 0.4); ctx.fillRect(HEAD_X - 1.5, top + 2, 3, 16); }
        else if (style === 3) { ctx.fillStyle = trim; for (i = 0; i < 12; i++) { circle(ctx, g.real(18, 82), g.real(top, 100), 1.6); ctx.fill(); } }
        else { star(ctx, HEAD_X, top + 15, 7, 5, trim); }
        ctx.restore();
    }

    function hobby(ctx, id) {
        if (!id) return;
        var g = generator('hobby', id), style = g.pick(6), color = hsl(g.real(0, 360), 0.75, 0.55), x = 84, y = 78;
        if (style === 0) { circle(ctx, x, y, 9); fillWith(ctx, color, '#222'); line(ctx, '#222', 1, [x - 9, y, x + 9, y]); curve(ctx, '#222', 1, x, y - 9, x - 5, y, x, y + 9); }
        else if (style === 1) { ctx.fillStyle = color; ctx.fillRect(x - 8, y - 10, 16, 20); ctx.fillStyle = '#fff'; ctx.fillRect(x - 6, y - 8, 12, 16); line(ctx, color, 1, [x, y - 8, x, y + 8]); }
        else if (style === 2) { heart(ctx, x, y, 9, color); }
        else if (style === 3) { circle(ctx, x, y - 14, 8); fillWith(ctx, color, '#222'); line(ctx, '#444', 0.8, [x, y - 6, x - 4, y + 16]); }
        else if (style === 4) { star(ctx, x, y, 10, 5, color); }
        else { ellipse(ctx, x, y, 6, 9); fillWith(ctx, color, '#222'); ctx.fillStyle = '#6b3e1e'; ctx.fillRect(x - 1.5, y - 20, 3, 12); }
    }

    // The bubble's body in the box (x, y, w, h) and its tail below; answers the outline's colour and the body's style
    // (0 an ellipse, 1 a rectangle, 2 a ten-pointed star whose inner points lie at 0.9 of the ellipse).
    function bubbleShape(ctx, id, x, y, w, h) {
        var g = generator('bubble', id), style = g.pick(3), fill = hsl(g.real(0, 360), 0.6, 0.93), edge = hsl(g.real(0, 360), 0.5, 0.35);
        ctx.beginPath();
        if (style === 0) ctx.ellipse(x + w / 2, y + h / 2, w / 2, h / 2, 0, 0, Math.PI * 2);
        else if (style === 1) { ctx.rect(x, y, w, h); }
        else {
            var n = 10;
            for (var i = 0; i <= n; i++) {
                var a = i * 2 * Math.PI / n;
                ctx.lineTo(x + w / 2 + (w / 2) * Math.cos(a) * (i % 2 ? 0.9 : 1.05), y + h / 2 + (h / 2) * Math.sin(a) * (i % 2 ? 0.9 : 1.05));
            }
        }
        ctx.closePath();
        fillWith(ctx, fill, edge);
        ctx.beginPath(); ctx.moveTo(x + w * 0.3, y + h * 0.9); ctx.lineTo(x + w * 0.2, y + h * 1.25); ctx.lineTo(x + w * 0.45, y + h * 0.95);
        ctx.closePath(); fillWith(ctx, fill, edge);
        return { ink: edge, style: style };
    }

    // Where the text of a bubble goes: its lines centred one above the other on the body's middle, as large as fits
    // inside the outline. The body is the box (2, 2, 44, 22) of bubbleShape, its tail's upper edge at 0.9 of its
    // height. Each line's box (the font's ascender and descender, 1.15 of the size, as wide as measured) keeps
    // BUBBLE_MARGIN (the stroke's half width and a little more) inside the outline at its top and bottom edges, and
    // line middles lie 1.35 sizes apart, so that text of any script at the widths the editors send (ten narrow or
    // five wide characters a line, three lines) never touches the outline or the next line. Both avatar pages draw
    // their bubbles so. The size starts at 6 (one or two lines) or 4 (more) and shrinks until everything fits; a
    // single line that fits keeps its old place. Answers the size, the distance from one line's middle to the next
    // and the middle of the first line.
    var BUBBLE = { cx: 24, cy: 13, rx: 22, ry: 11, tail: 2 + 22 * 0.9 }, BUBBLE_MARGIN = 0.6 + 0.8;
    function bubbleWidthAt(style, dy) {
        if (style === 1) return 2 * (BUBBLE.rx - BUBBLE_MARGIN);
        var k = style === 2 ? 0.89 : 1, rx = BUBBLE.rx * k, ry = BUBBLE.ry * k;
        if (Math.abs(dy) >= ry) return 0;
        return 2 * (rx * Math.sqrt(1 - (dy / ry) * (dy / ry)) - BUBBLE_MARGIN);
    }
    function bubbleLayout(ctx, style, text) {
        var k = style === 2 ? 0.89 : 1;
        var top = BUBBLE.cy - BUBBLE.ry * k + BUBBLE_MARGIN, bottom = Math.min(BUBBLE.cy + BUBBLE.ry * k, BUBBLE.tail) - BUBBLE_MARGIN;
        var size = text.length > 2 ? 4 : 6;
        for (;;) {
            ctx.font = 'bold ' + size + 'px sans-serif';
            var step = size * 1.35, half = size * 1.15 / 2, block = (text.length - 1) * step + 2 * half;
            var first = Math.min(BUBBLE.cy, bottom - block / 2) - (text.length - 1) * step / 2;
            var fits = first - half >= top && block <= bottom - top;
            for (var l = 0; fits && l < text.length; l++) {
                var middle = first + l * step, width = ctx.measureText(text[l]).width;
                fits = width <= bubbleWidthAt(style, middle - half - BUBBLE.cy) &&
                       width <= bubbleWidthAt(style, middle + half - BUBBLE.cy);
            }
            if (fits || size < 1) return { size: size, step: step, first: first };
            size *= 0.92;
        }
    }

    function bubble(ctx, id, lines) {
        var text = [];
        for (var i = 0; i < (lines || []).length; i++) if (lines[i] !== '') text.push(String(lines[i]));
        if (!id && !text.length) return;
        var shape = bubbleShape(ctx, id, 2, 2, 44, 22);
        ctx.fillStyle = shape.ink;
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        text = text.slice(0, 4);
        if (text.length) {
            var layout = bubbleLayout(ctx, shape.style, text);
            for (var l = 0; l < text.length; l++) ctx.fillText(text[l], BUBBLE.cx, layout.first + l * layout.step);
        } else {
            star(ctx, 24, 13, 5, 4 + generator('bubble', id).pick(4), shape.ink);
        }
    }

    function hairColorOf(person) { return isHex(person.hairColor) ? person.hairColor : DEFAULT_HAIR; }
    function skinOf(person) { return isHex(person.faceColor) ? person.faceColor : DEFAULT_SKIN; }

    // One person in the 100 x 100 box (no background).
    function person(ctx, p) {
        var hair = hairColorOf(p), skin = skinOf(p);
        hairBack(ctx, p.hair, hair);
        cloth(ctx, p.cloth);
        face(ctx, p.face, skin);
        feature(ctx, p.feature, hair);
        eyebrow(ctx, p.eyebrow, hair);
        eye(ctx, p.eye);
        nose(ctx, p.nose, skin);
        mouth(ctx, p.mouth);
        express(ctx, p.express);
        hairFront(ctx, p.hair, hair);
        glasses(ctx, p.glass);
        hat(ctx, p.hat);
        hobby(ctx, p.hobby);
        bubble(ctx, p.bubble, p.bubbleLines);
    }

    // The square that person i of n stands in, in a scene of w × h: side by side, centred, on the bottom edge.
    function personSquare(n, i, w, h) {
        var side = Math.min(w / n, h);
        return { x: (w - side * n) / 2 + side * i, y: h - side, side: side };
    }

    // Where a person's figure lies in its square of 100 × 100: hair, hat and shoulders included.
    var FIGURE = { left: 15, right: 85, top: 4, bottom: 100 };

    // The person of a scene of `count` persons in w × h whose figure holds the point (x, y), or -1 (a point beside
    // or between the figures).
    function personAt(count, w, h, x, y) {
        for (var i = 0; i < count; i++) {
            var square = personSquare(count, i, w, h);
            var u = (x - square.x) / square.side * 100, v = (y - square.y) / square.side * 100;
            if (u >= FIGURE.left && u <= FIGURE.right && v >= FIGURE.top && v <= FIGURE.bottom) return i;
        }
        return -1;
    }

    function scene(ctx, persons, x, y, w, h, options) {
        options = options || {};
        ctx.save();
        ctx.translate(x, y);
        ctx.beginPath(); ctx.rect(0, 0, w, h); ctx.clip();
        background(ctx, persons.length ? persons[0].background : 0, w, h);
        var n = Math.max(1, persons.length);
        for (var i = 0; i < persons.length; i++) {
            if (!persons[i]) continue;
            var square = personSquare(n, i, w, h), side = square.side;
            ctx.save();
            ctx.translate(square.x, square.y);
            ctx.scale(side / 100, side / 100);
            person(ctx, persons[i]);
            if (options.selected === i) {   // the halo of the chosen person
                ellipse(ctx, 50, 40, 36, 36);
                ctx.strokeStyle = 'rgba(255,200,40,0.9)';
                ctx.lineWidth = 3;
                ctx.stroke();
            }
            ctx.restore();
        }
        ctx.restore();
    }

    var KIND_OF = { hair: 1, face: 1, eyebrow: 1, eye: 1, mouth: 1, nose: 1, feature: 1, glass: 1, cloth: 1, hat: 1,
                    hobby: 1, background: 1, express: 1, bubble: 1 };

    // One part alone on a light card, centred on where it sits.
    function thumbnail(ctx, kind, id, w, h) {
        if (!KIND_OF[kind]) throw new Error('no part kind "' + kind + '"');
        ctx.save();
        if (kind === 'background') { background(ctx, id, w, h); ctx.restore(); return; }
        ctx.fillStyle = '#fbfbf8';
        ctx.fillRect(0, 0, w, h);
        var s = Math.min(w, h) / 60;
        var focus = { hair: [50, 38, 1], face: [50, 45, 1], eyebrow: [50, 36, 2.2], eye: [50, 40, 2.2], nose: [50, 48, 3],
                      mouth: [50, 55, 2.6], feature: [50, 48, 1.2], glass: [50, 40, 1.6], cloth: [50, 84, 1.2],
                      hat: [50, 24, 1.2], hobby: [84, 74, 1.8], express: [50, 32, 1.2], bubble: [24, 16, 1.2] }[kind];
        ctx.translate(w / 2, h / 2);
        ctx.scale(s * focus[2], s * focus[2]);
        ctx.translate(-focus[0], -focus[1]);
        if (kind === 'hair') { hairBack(ctx, id, DEFAULT_HAIR); face(ctx, 0, '#f3e6da'); hairFront(ctx, id, DEFAULT_HAIR); }
        else if (kind === 'face') face(ctx, id, DEFAULT_SKIN);
        else if (kind === 'eyebrow') eyebrow(ctx, id, DEFAULT_HAIR);
        else if (kind === 'eye') eye(ctx, id);
        else if (kind === 'nose') nose(ctx, id, DEFAULT_SKIN);
        else if (kind === 'mouth') mouth(ctx, id);
        else if (kind === 'feature') { face(ctx, 0, '#f3e6da'); feature(ctx, id, DEFAULT_HAIR); }
        else if (kind === 'glass') glasses(ctx, id);
        else if (kind === 'cloth') cloth(ctx, id);
        else if (kind === 'hat') hat(ctx, id);
        else if (kind === 'hobby') hobby(ctx, id);
        else if (kind === 'express') { face(ctx, 0, '#f3e6da'); express(ctx, id); }
        else if (kind === 'bubble') bubble(ctx, id, []);
        ctx.restore();
    }

    function preset(ctx, values, w, h) {
        var p = { hair: 0, face: 0, eyebrow: 0, eye: 0, mouth: 0, nose: 0, feature: 0, glass: 0,
                  cloth: values.cloth, hat: values.hat, hobby: values.hobby, background: values.background, express: 0,
                  bubble: 0, hairColor: DEFAULT_HAIR, faceColor: DEFAULT_SKIN, bubbleLines: [] };
        scene(ctx, [p], 0, 0, w, h);
    }

    // The page's canvas over the whole viewport (fixed: it stays in view when the page scrolls), at the screen's
    // scale; the context works in points.
    var canvas = null;
    function pageCanvas() {
        var w = window.innerWidth, h = window.innerHeight, scale = window.devicePixelRatio || 1;
        if (!canvas) {
            canvas = document.createElement('canvas');
            canvas.style.position = 'fixed';
            document.body.appendChild(canvas);
        }
        if (canvas.width !== Math.round(w * scale) || canvas.height !== Math.round(h * scale)) {
            canvas.width = Math.round(w * scale);
            canvas.height = Math.round(h * scale);
        }
        canvas.style.width = w + 'px';
        canvas.style.height = h + 'px';
        var ctx = canvas.getContext('2d');
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        return { ctx: ctx, width: w, height: h, scale: scale };
    }

    return { scene: scene, personAt: personAt, thumbnail: thumbnail, preset: preset, pageCanvas: pageCanvas };
})();

// Asks for one drawing of the page with `draw` (a function of the page's canvas) before the next picture; any
// number of changes before it make one drawing.
var redrawPage = (function () {
    var pending = false;
    return function (draw) {
        if (pending) return;
        pending = true;
        requestAnimationFrame(function () {
            pending = false;
            var surface = AvatarDraw.pageCanvas();
            surface.ctx.save();
            surface.ctx.scale(surface.scale, surface.scale);
            try {
                draw(surface.ctx, surface.width, surface.height);
            } finally {
                surface.ctx.restore();
            }
        });
    };
})();
