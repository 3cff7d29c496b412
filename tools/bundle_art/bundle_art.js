// The bundle's pictures other than the part thumbnails, drawn at build time by bundle_art (main.cpp) on a page canvas.
// Avatars in them come from AvatarDraw (resources/avatar_draw.js). ES5 only.
//
//   artCanvas(w, h)                  the page's one canvas, w x h pixels, cleared; answers its context
//   artList()                        "name,width,height" of every named picture, separated by ';'
//   drawArt(ctx, name, w, h)         one named picture
//   drawTab(ctx, tab, selected, w, h) the catalogue tab picture of tab 0-16
//   animationList()                  "name,width,height,frames,delay" of every animated picture (delay in 1/100 s)
//   drawAnimationFrame(ctx, name, frame, w, h) frame `frame` of an animated picture
//
// Named pictures end in ".png" or ".jpg" (the file type they are written as); a name without either is drawn only for
// another file (the document's picture).

var artSurface = null;
function artCanvas(w, h) {
    if (!artSurface) {
        artSurface = document.createElement('canvas');
        document.body.appendChild(artSurface);
    }
    artSurface.width = w;
    artSurface.height = h;
    var ctx = artSurface.getContext('2d');
    ctx.clearRect(0, 0, w, h);
    return ctx;
}

var BLUE = '#2f7fe0', PINK = '#ef6f9a', INK = '#333333';

function roundRect(ctx, x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.lineTo(x + w - r, y); ctx.arc(x + w - r, y + r, r, -Math.PI / 2, 0);
    ctx.lineTo(x + w, y + h - r); ctx.arc(x + w - r, y + h - r, r, 0, Math.PI / 2);
    ctx.lineTo(x + r, y + h); ctx.arc(x + r, y + h - r, r, Math.PI / 2, Math.PI);
    ctx.lineTo(x, y + r); ctx.arc(x + r, y + r, r, Math.PI, Math.PI * 1.5);
    ctx.closePath();
}

function text(ctx, words, x, y, size, color, align) {
    ctx.fillStyle = color;
    ctx.font = 'bold ' + size + 'px sans-serif';
    ctx.textAlign = align || 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(words, x, y);
}

// A sample person: a man (1) or a woman (0) with parts chosen by `seed`.
function sample(sexual, seed) {
    return { sexual: sexual, hair: sexual ? 20084 + seed : 30047 + seed, face: 20010 + seed % 5, eyebrow: 3 + seed,
             eye: 20067 + seed, mouth: 80 + seed, nose: 20024 + seed, feature: 0, glass: seed % 3 === 2 ? 20012 : 0,
             cloth: sexual ? 20246 + seed : 30194 + seed, hat: 0, hobby: 0, background: 20041 + seed, express: 0,
             bubble: 0, hairColor: ['#282828', '#8e4f0c', '#be7019'][seed % 3], faceColor: '#fedcb7', bubbleLines: [] };
}

// A full-screen picture of the guide or a cover: a scene of avatars, a caption band.
function screenPicture(ctx, w, h, persons, caption, dim, captionTop) {
    var s = w / 320;
    ctx.save();
    ctx.scale(s, s);
    var pw = 320, ph = h / s;
    AvatarDraw.scene(ctx, persons, 0, 0, pw, ph * 0.75);
    ctx.fillStyle = '#f5f3ee';
    ctx.fillRect(0, ph * 0.75, pw, ph * 0.25);
    if (dim) { ctx.fillStyle = 'rgba(0,0,0,0.55)'; ctx.fillRect(0, 0, pw, ph); }
    if (caption) {
        var y = captionTop ? 60 : ph * 0.75;
        ctx.fillStyle = dim ? 'rgba(0,0,0,0)' : BLUE;
        ctx.fillRect(0, y, pw, 44);
        text(ctx, caption, pw / 2, y + 22, 18, '#ffffff');
    }
    ctx.restore();
}

// The home screen's man or woman button (100 x 100 points): the avatar in a round frame that ends 74 points down,
// so the caption the button writes 80 to 94 points down stands on the screen's own ground, not on the picture.
function homeButton(ctx, w, h, sexual, down) {
    var s = w / 100;
    ctx.save();
    ctx.scale(s, s);
    ctx.beginPath(); ctx.arc(50, 38, 36, 0, Math.PI * 2); ctx.closePath();
    ctx.save(); ctx.clip();
    ctx.translate(14, 4); ctx.scale(0.72, 0.72);
    AvatarDraw.scene(ctx, [sample(sexual, 0)], 0, 0, 100, 100);
    ctx.restore();
    // The frame in the person's colour (the scene drew paths of its own, so the circle is made again).
    ctx.beginPath(); ctx.arc(50, 38, 34, 0, Math.PI * 2); ctx.closePath();
    ctx.lineWidth = 4; ctx.strokeStyle = sexual ? BLUE : PINK; ctx.stroke();
    if (down) { ctx.fillStyle = 'rgba(0,0,0,0.3)'; ctx.fill(); }
    ctx.restore();
}

function pillButton(ctx, w, h, color, label, down) {
    roundRect(ctx, 2, 2, w - 4, h - 4, (h - 4) / 2);
    ctx.fillStyle = down ? '#1c5fb0' : color;
    ctx.fill();
    if (label) text(ctx, label, w / 2, h / 2, h * 0.4, '#ffffff');
}

// The home screen's history and pair buttons: the button writes a black caption beside a blue icon, so the pill is
// light with a blue rim.
function lightPillButton(ctx, w, h, down) {
    roundRect(ctx, 3, 3, w - 6, h - 6, (h - 6) / 2);
    ctx.fillStyle = down ? '#d6e6fa' : '#ffffff';
    ctx.fill();
    ctx.lineWidth = 4; ctx.strokeStyle = BLUE; ctx.stroke();
}

function backButton(ctx, w, h, down) {
    roundRect(ctx, 2, 10, w - 4, h - 20, 12);
    ctx.fillStyle = down ? '#c8d8ee' : '#eaf1fb';
    ctx.fill();
    ctx.beginPath(); ctx.moveTo(30, h / 2); ctx.lineTo(50, h / 2 - 16); ctx.lineTo(50, h / 2 + 16); ctx.closePath();
    ctx.fillStyle = BLUE; ctx.fill();
}

var SHARE_ICONS = { share_jy: ['#e8442e', 'JY'], share_jyplaza: ['#f08a1c', 'P'], share_jybubble: ['#f5b400', 'F'],
                    share_natapp: ['#35a853', 'N'], share_pyq: ['#1aad19', 'M'], share_twitter: ['#1da1f2', 't'],
                    share_facebook: ['#3b5998', 'f'], share_instagram: ['#c13584', 'I'], share_tumblr: ['#35465c', 't'],
                    share_whatsapp: ['#25d366', 'W'], share_line1: ['#00c300', 'L'], share_sms: ['#5ac93b', 'S'],
                    share_more: ['#8e8e93', '...'] };

// The share screens' own pictures (RAVazivuSDKResourcesNew.bundle): the share menu's platform icons, its panel, and
// the navigation bars and buttons of both themes.
var SNS_ICONS = { ZAZ_plaza_icon: ['#f08a1c', 'P'], ZAZ_sina_icon: ['#e6162d', 'S'], ZAZ_kestrel_icon: ['#2f7fe0', 'K'],
                  ZAZ_renren_icon: ['#005eac', 'R'], ZAZ_douban_icon: ['#2e963d', 'D'], ZAZ_email_icon: ['#4a90d9', '@'],
                  ZAZ_sms_icon: ['#5ac93b', 'S'], ZAZ_facebook_icon: ['#3b5998', 'f'], ZAZ_twitter_icon: ['#1da1f2', 't'],
                  ZAZ_instagram: ['#c13584', 'I'], ZAZ_tumblr_icon: ['#35465c', 't'], ZAZ_whatsapp_icon: ['#25d366', 'W'],
                  ZAZ_line_icon: ['#00c300', 'L'] };

function navButton(ctx, w, h, fill, mark) {
    roundRect(ctx, 2, 2, w - 4, h - 4, 8);
    ctx.fillStyle = fill; ctx.fill();
    if (mark) text(ctx, mark, w / 2, h / 2, h * 0.45, fill === '#ffffff' ? '#464f61' : '#ffffff');
}

// The sign-in screen's follow check box: a rounded box in the middle of the button, ticked (blue, a white tick) or
// empty (white, a grey edge).
function checkBox(ctx, w, h, ticked) {
    var side = Math.round(h * 0.58), x = Math.round((w - side) / 2), y = Math.round((h - side) / 2);
    roundRect(ctx, x + 1, y + 1, side - 2, side - 2, side * 0.18);
    ctx.fillStyle = ticked ? BLUE : '#ffffff'; ctx.fill();
    ctx.lineWidth = 2; ctx.strokeStyle = ticked ? '#1f5fb0' : '#8e8e93'; ctx.stroke();
    if (!ticked) return;
    ctx.beginPath();
    ctx.moveTo(x + side * 0.24, y + side * 0.52); ctx.lineTo(x + side * 0.43, y + side * 0.71); ctx.lineTo(x + side * 0.77, y + side * 0.30);
    ctx.lineWidth = side * 0.13; ctx.strokeStyle = '#ffffff'; ctx.stroke();
}

function hudMark(ctx, w, h, success, dark) {
    ctx.beginPath(); ctx.arc(w / 2, h / 2, w / 2 - 2, 0, Math.PI * 2);
    ctx.strokeStyle = dark ? '#000000' : '#ffffff'; ctx.lineWidth = w / 12; ctx.stroke();
    ctx.beginPath();
    if (success) { ctx.moveTo(w * 0.28, h * 0.52); ctx.lineTo(w * 0.45, h * 0.68); ctx.lineTo(w * 0.73, h * 0.34); }
    else { ctx.moveTo(w * 0.32, h * 0.32); ctx.lineTo(w * 0.68, h * 0.68); ctx.moveTo(w * 0.68, h * 0.32); ctx.lineTo(w * 0.32, h * 0.68); }
    ctx.stroke();
}

var GUIDE_CAPTIONS = ['Pick a man or a woman', 'Choose parts and colours', 'Save and share your avatar'];

var ART = {};
(function () {
    var sizes = { '640x960_pag': [640, 960], '640x960_ios7_pag': [640, 960], '640x1136_pag': [640, 1136] };
    for (var prefix in sizes) {
        for (var p = 0; p < 3; p++) {
            (function (size, page) {
                ART[prefix + (page + 1) + '.png'] = [size[0], size[1], function (ctx, w, h) {
                    var persons = page === 0 ? [sample(1, 0), sample(0, 1)] : page === 1 ? [sample(1, 2)] : [sample(0, 2), sample(1, 1)];
                    screenPicture(ctx, w, h, persons, GUIDE_CAPTIONS[page], false);
                }];
            })(sizes[prefix], p);
        }
    }
    // The editors' loading covers: by screen, system and sex ("_b" a man, "_g" a woman). The cover's own text lies at
    // y 290 (568-point screens) or 240 points, so the picture keeps that band clear.
    var screens = { iphone5: [640, 1136], iphone4: [640, 960] };
    for (var screen in screens) {
        var suffixes = ['', '_ios7'];
        for (var v = 0; v < suffixes.length; v++) {
            for (var sex = 0; sex < 2; sex++) {
                (function (size, sexual) {
                    ART['loading_' + screen + suffixes[v] + (sexual ? '_b' : '_g') + '.png'] = [size[0], size[1], function (ctx, w, h) {
                        var s = w / 320, ph = h / s;
                        ctx.save();
                        ctx.scale(s, s);
                        ctx.fillStyle = '#f5f3ee';
                        ctx.fillRect(0, 0, 320, ph);
                        ctx.beginPath(); ctx.arc(160, ph / 2 - 90, 62, 0, Math.PI * 2); ctx.closePath();
                        ctx.fillStyle = sexual ? BLUE : PINK; ctx.fill();
                        ctx.save(); ctx.clip();
                        AvatarDraw.scene(ctx, [sample(sexual, 1)], 98, ph / 2 - 152, 124, 124);
                        ctx.restore();
                        ctx.restore();
                    }];
                })(screens[screen], sex);
            }
        }
    }
    var teach = { 'teach_iphone5': [640, 1136], 'teach_iphone5_ios7': [640, 1136], 'teach_iphone4': [640, 960],
                  'teach_iphone4_ios7': [640, 960] };
    for (var t in teach) {
        (function (size) {
            ART[t + '.png'] = [size[0], size[1], function (ctx, w, h) {
                screenPicture(ctx, w, h, [sample(1, 1)], 'Build your avatar', true, true);
            }];
            ART['two_' + t + '.png'] = [size[0], size[1], function (ctx, w, h) {
                screenPicture(ctx, w, h, [sample(1, 0), sample(0, 0)], 'Dress two people', true, true);
            }];
        })(teach[t]);
    }
    // The application's icons (CFBundleIconFiles): a smiling man on a warm square.
    var appIcon = function (ctx, w, h) {
        roundRect(ctx, 0, 0, w, h, w * 0.18);
        ctx.fillStyle = '#f6a04d';
        ctx.fill();
        AvatarDraw.scene(ctx, [sample(1, 1)], 0, h * 0.06, w, h * 0.94);
    };
    ART['Icon.png'] = [57, 57, appIcon];
    ART['Icon@2x.png'] = [114, 114, appIcon];
    ART['homepagbt_boy2@2x.png'] = [200, 200, function (ctx, w, h) { homeButton(ctx, w, h, 1, false); }];
    ART['homepagbt_boy2_down@2x.png'] = [200, 200, function (ctx, w, h) { homeButton(ctx, w, h, 1, true); }];
    ART['homepagbt_girl2@2x.png'] = [200, 200, function (ctx, w, h) { homeButton(ctx, w, h, 0, false); }];
    ART['homepagbt_girl2_down@2x.png'] = [200, 200, function (ctx, w, h) { homeButton(ctx, w, h, 0, true); }];
    ART['main_history@2x.png'] = [400, 80, function (ctx, w, h) { lightPillButton(ctx, w, h, false); }];
    ART['main_history_down@2x.png'] = [400, 80, function (ctx, w, h) { lightPillButton(ctx, w, h, true); }];
    ART['teach_button.png'] = [340, 90, function (ctx, w, h) { pillButton(ctx, w, h, '#f08a1c', '', false); }];
    ART['backbt@2x.png'] = [148, 80, function (ctx, w, h) { backButton(ctx, w, h, false); }];
    ART['backbt_down@2x.png'] = [148, 80, function (ctx, w, h) { backButton(ctx, w, h, true); }];
    ART['his@2x.png'] = [50, 40, function (ctx, w, h) {
        ctx.beginPath(); ctx.arc(w / 2, h / 2, h / 2 - 3, 0, Math.PI * 2); ctx.strokeStyle = BLUE; ctx.lineWidth = 4; ctx.stroke();
        ctx.beginPath(); ctx.moveTo(w / 2, h / 2); ctx.lineTo(w / 2, 9); ctx.moveTo(w / 2, h / 2); ctx.lineTo(w / 2 + 9, h / 2); ctx.stroke();
    }];
    ART['2p@2x.png'] = [40, 32, function (ctx, w, h) {
        ctx.fillStyle = BLUE;
        ctx.beginPath(); ctx.arc(13, 10, 6, 0, Math.PI * 2); ctx.fill(); ctx.fillRect(5, 18, 16, 12);
        ctx.beginPath(); ctx.arc(28, 10, 6, 0, Math.PI * 2); ctx.fill(); ctx.fillRect(20, 18, 16, 12);
    }];
    ART['copyright4@2x.png'] = [95, 30, function (ctx, w, h) { text(ctx, '\u00a9 Avatar', w / 2, h / 2, 16, '#888888'); }];
    ART['man_Information@2x.png'] = [22, 22, function (ctx, w, h) { ctx.beginPath(); ctx.arc(11, 11, 10, 0, Math.PI * 2); ctx.fillStyle = BLUE; ctx.fill(); }];
    ART['gril_information@2x.png'] = [16, 22, function (ctx, w, h) { ctx.beginPath(); ctx.arc(8, 11, 7, 0, Math.PI * 2); ctx.fillStyle = PINK; ctx.fill(); }];
    for (var icon in SHARE_ICONS) {
        (function (look) {
            // The share panel stretches the picture over its 55 x 75 button and writes the caption over the lowest
            // 20 points, so the icon keeps to the top and the bottom stays clear.
            ART[icon + '@2x.png'] = [110, 150, function (ctx, w, h) {
                roundRect(ctx, 6, 4, w - 12, w - 12, 22);
                ctx.fillStyle = look[0]; ctx.fill();
                text(ctx, look[1], w / 2, 4 + (w - 12) / 2, 48, '#ffffff');
            }];
        })(SHARE_ICONS[icon]);
    }
    for (var sns in SNS_ICONS) {
        (function (look) {
            // The menu's icon buttons are 80 points square and show the picture at its own size in the middle; the
            // platform's name is written over the lowest 25 points, so the icon keeps to the 40 points above it.
            ART['RAVazivuSDKResourcesNew.bundle/SnsPlatform/' + sns + '@2x.png'] = [160, 160, function (ctx, w, h) {
                roundRect(ctx, 40, 18, 80, 80, 18);
                ctx.fillStyle = look[0]; ctx.fill();
                text(ctx, look[1], w / 2, 58, 44, '#ffffff');
            }];
        })(SNS_ICONS[sns]);
    }
    var RES = 'RAVazivuSDKResourcesNew.bundle/';
    ART[RES + 'Buttons/ZAZ_actionsheet_panel@2x.png'] = [64, 120, function (ctx, w, h) {
        ctx.fillStyle = '#f4f4f4'; ctx.fillRect(0, 0, w, h);
        // A shade under the top edge, inside the panel's 30-point top cap.
        for (var y = 2; y < 60; ++y) {
            var v = Math.round(0xdc + (0xf4 - 0xdc) * (y - 2) / 58);
            ctx.fillStyle = 'rgb(' + v + ',' + v + ',' + v + ')'; ctx.fillRect(0, y, w, 1);
        }
        ctx.fillStyle = '#c8c8c8'; ctx.fillRect(0, 0, w, 2);
    }];
    // The sign-in screen's follow bar (320 x 40 points, as wide as the screen's view) and its 40 x 38 check box.
    ART[RES + 'Buttons/ZAZ_comment_bar_background@2x.png'] = [640, 80, function (ctx, w, h) {
        ctx.fillStyle = '#f4f4f4'; ctx.fillRect(0, 0, w, h);
        ctx.fillStyle = '#c8c8c8'; ctx.fillRect(0, 0, w, 2);
    }];
    ART[RES + 'Buttons/ZAZ_add_friend_on@2x.png'] = [80, 76, function (ctx, w, h) { checkBox(ctx, w, h, true); }];
    ART[RES + 'Buttons/ZAZ_add_friend_off@2x.png'] = [80, 76, function (ctx, w, h) { checkBox(ctx, w, h, false); }];
    ART[RES + 'Buttons/ZAZ_nav_bar_bg_white@2x.png'] = [64, 88, function (ctx, w, h) {
        ctx.fillStyle = '#eeeeee'; ctx.fillRect(0, 0, w, h);
        ctx.fillStyle = '#c8c8c8'; ctx.fillRect(0, h - 2, w, 2);
    }];
    ART[RES + 'Buttons/ZAZ_nav_bar_bg@2x.png'] = [64, 88, function (ctx, w, h) {
        ctx.fillStyle = '#3a3f4b'; ctx.fillRect(0, 0, w, h);
    }];
    ART[RES + 'OtherTheme/ZAZ_nav_bar_bg_black@2x.png'] = [64, 88, function (ctx, w, h) {
        ctx.fillStyle = '#1c1c1c'; ctx.fillRect(0, 0, w, h);
    }];
    ART[RES + 'Buttons/ZAZ_nav_button_back@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#ffffff', '\u2039'); }];
    ART[RES + 'Buttons/ZAZ_nav_button_close@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#ffffff', '\u00d7'); }];
    ART[RES + 'Buttons/ZAZ_nav_button_send@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#ffffff', '\u2191'); }];
    ART[RES + 'Buttons/ZAZ_nav_button_refresh@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#ffffff', '\u21bb'); }];
    ART[RES + 'OtherTheme/ZAZ_nav_back_button_normal@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#50576a'); }];
    ART[RES + 'OtherTheme/ZAZ_nav_back_button_tap@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#2d3240'); }];
    ART[RES + 'OtherTheme/ZAZ_nav_button_normal@2x.png'] = [100, 60, function (ctx, w, h) { navButton(ctx, w, h, '#50576a'); }];
    // The JY-connect screens' resource bundle: the JY icon of the head-picture screen, the notice icons and the bar.
    var KESTREL = 'KestrelOpenApi_IOS_Bundle.bundle/';
    ART[KESTREL + 'jyicon.png'] = [18, 20, function (ctx, w, h) {
        roundRect(ctx, 1, 1, w - 2, h - 2, 4); ctx.fillStyle = '#2f9be6'; ctx.fill();
        text(ctx, 'JY', w / 2, h / 2, h * 0.5, '#ffffff');
    }];
    ART[KESTREL + 'success.png'] = [37, 37, function (ctx, w, h) { hudMark(ctx, w, h, true, false); }];
    ART[KESTREL + 'error.png'] = [37, 37, function (ctx, w, h) { hudMark(ctx, w, h, false, false); }];
    // The web window's bar: white under its black title and its buttons' system-blue titles (0, 122, 255), which
    // read at about 4.0:1 on white and at no more on any colour where the black title still reads; a grey rule below.
    ART[KESTREL + 'kestrelSDKNavigationBar.png'] = [320, 44, function (ctx, w, h) {
        ctx.fillStyle = '#ffffff'; ctx.fillRect(0, 0, w, h);
        ctx.fillStyle = '#b2b2b2'; ctx.fillRect(0, h - 1, w, 1);
    }];
    ART['ProgressHUD.bundle/success-black@2x.png'] = [56, 56, function (ctx, w, h) { hudMark(ctx, w, h, true, true); }];
    ART['ProgressHUD.bundle/error-black@2x.png'] = [56, 56, function (ctx, w, h) { hudMark(ctx, w, h, false, true); }];
    ART['RGProgressHUD.bundle/success.png'] = [28, 28, function (ctx, w, h) { hudMark(ctx, w, h, true, false); }];
    ART['RGProgressHUD.bundle/error.png'] = [28, 28, function (ctx, w, h) { hudMark(ctx, w, h, false, false); }];
    ART.show_no = [128, 96, function (ctx, w, h) {
        ctx.fillStyle = '#fbfbf8'; ctx.fillRect(0, 0, w, h);
        ctx.beginPath(); ctx.arc(w / 2, h / 2, h / 3, 0, Math.PI * 2);
        ctx.moveTo(w / 2 - h / 4.2, h / 2 + h / 4.2); ctx.lineTo(w / 2 + h / 4.2, h / 2 - h / 4.2);
        ctx.strokeStyle = '#c0392b'; ctx.lineWidth = 5; ctx.stroke();
    }];
    ART.select_color = [128, 96, function (ctx, w, h) {
        ctx.fillStyle = '#fbfbf8'; ctx.fillRect(0, 0, w, h);
        for (var i = 0; i < 12; i++) {
            ctx.beginPath(); ctx.moveTo(w / 2, h / 2); ctx.arc(w / 2, h / 2, h * 0.4, i * Math.PI / 6, (i + 1) * Math.PI / 6); ctx.closePath();
            ctx.fillStyle = 'rgb(' + [Math.round(127 + 127 * Math.cos(i / 12 * 6.283)), Math.round(127 + 127 * Math.cos(i / 12 * 6.283 - 2.09)),
                                       Math.round(127 + 127 * Math.cos(i / 12 * 6.283 + 2.09))].join(',') + ')';
            ctx.fill();
        }
    }];
})();

// ---- The Natter samples' content: pictures, thumbnails, emoticons and the document's picture ----
// Small cartoon pictures of sample persons; every JPEG is opaque (the encoder would turn transparency black).

// A play button: a dark round mark with a white triangle.
function playMark(ctx, x, y, r) {
    ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.closePath();
    ctx.fillStyle = 'rgba(0,0,0,0.55)'; ctx.fill();
    ctx.lineWidth = r * 0.12; ctx.strokeStyle = '#ffffff'; ctx.stroke();
    ctx.beginPath(); ctx.moveTo(x - r * 0.32, y - r * 0.45); ctx.lineTo(x + r * 0.5, y); ctx.lineTo(x - r * 0.32, y + r * 0.45);
    ctx.closePath(); ctx.fillStyle = '#ffffff'; ctx.fill();
}

// An eighth note (two joined when `pair`), its head at (x, y), `s` high.
function musicNote(ctx, x, y, s, color, pair) {
    ctx.fillStyle = color; ctx.strokeStyle = color; ctx.lineWidth = s * 0.1;
    var heads = pair ? [[x, y], [x + s * 0.7, y - s * 0.15]] : [[x, y]];
    for (var i = 0; i < heads.length; i++) {
        ctx.beginPath(); ctx.ellipse(heads[i][0], heads[i][1], s * 0.2, s * 0.14, -0.4, 0, Math.PI * 2); ctx.fill();
        ctx.beginPath(); ctx.moveTo(heads[i][0] + s * 0.18, heads[i][1]); ctx.lineTo(heads[i][0] + s * 0.18, heads[i][1] - s);
        ctx.stroke();
    }
    ctx.beginPath();
    if (pair) { ctx.moveTo(x + s * 0.18, y - s); ctx.lineTo(x + s * 0.88, y - s * 1.15); ctx.lineWidth = s * 0.18; ctx.stroke(); }
    else { ctx.moveTo(x + s * 0.18, y - s); ctx.quadraticCurveTo(x + s * 0.6, y - s * 0.7, x + s * 0.5, y - s * 0.35); ctx.stroke(); }
}

function heart(ctx, x, y, s, color) {
    ctx.beginPath();
    ctx.moveTo(x, y + s * 0.35);
    ctx.bezierCurveTo(x - s * 0.9, y - s * 0.25, x - s * 0.35, y - s * 0.85, x, y - s * 0.3);
    ctx.bezierCurveTo(x + s * 0.35, y - s * 0.85, x + s * 0.9, y - s * 0.25, x, y + s * 0.35);
    ctx.closePath(); ctx.fillStyle = color; ctx.fill();
}

// A person's head and shoulders filling w x h, on the person's own background.
function portrait(ctx, person, w, h) {
    ctx.save();
    ctx.beginPath(); ctx.rect(0, 0, w, h); ctx.clip();
    // The head sits 42 of the person's 100 units down: the person is drawn 1.3 times as large, its head a little
    // above the middle.
    var side = Math.min(w, h) * 1.3;
    ctx.translate((w - side) / 2, h * 0.5 - side * 0.42);
    AvatarDraw.scene(ctx, [person], 0, 0, side, side);
    ctx.restore();
}

// A round sticker of a person's portrait centred on (x, y), radius r: a white ring and a coloured rim.
function badge(ctx, person, x, y, r, rim) {
    ctx.save();
    ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.closePath(); ctx.clip();
    ctx.translate(x - r, y - r);
    portrait(ctx, person, 2 * r, 2 * r);
    ctx.restore();
    ctx.beginPath(); ctx.arc(x, y, r - 2.5, 0, Math.PI * 2);
    ctx.lineWidth = 5; ctx.strokeStyle = '#ffffff'; ctx.stroke();
    ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2);
    ctx.lineWidth = 2.5; ctx.strokeStyle = rim; ctx.stroke();
}

// The animated emoticon (120 x 120 units): a woman's sticker hopping over its shadow while hearts rise on both sides,
// each a third of the way behind the one before, so the last frame leads back into the first.
function hopFrame(ctx, frame, frames, w, h) {
    var t = frame / frames, lift = Math.sin(t * Math.PI) * 12;
    ctx.save();
    ctx.scale(w / 120, h / 120);
    ctx.fillStyle = '#fff4d6'; ctx.fillRect(0, 0, 120, 120);
    ctx.beginPath(); ctx.ellipse(60, 108, 34 - lift, 5 - lift / 6, 0, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(150,110,60,0.25)'; ctx.fill();
    badge(ctx, sample(0, 1), 60, 60 - lift, 42, PINK);
    for (var i = 0; i < 3; i++) {
        var phase = (t + i / 3) % 1;
        heart(ctx, i === 1 ? 104 : 15, 100 - phase * 80, 15 - phase * 6, i === 2 ? '#f7a1bf' : '#ef4f82');
    }
    ctx.restore();
}

var ANIMATED = { 'res6.gif': [100, 100, 8, 10, function (ctx, frame, w, h) { hopFrame(ctx, frame, 8, w, h); }] };

(function () {
    // The image: two sample persons side by side, and its thumbnail.
    var pair = function (ctx, w, h) { AvatarDraw.scene(ctx, [sample(1, 1), sample(0, 1)], 0, 0, w, h); };
    ART['res1.jpg'] = [320, 240, pair];
    ART['res1thumb.png'] = [120, 90, pair];
    // The link: a small web page with a portrait beside lines of text.
    ART['res2.png'] = [120, 120, function (ctx, w, h) {
        ctx.fillStyle = '#eef3fa'; ctx.fillRect(0, 0, w, h);
        roundRect(ctx, 8, 12, w - 16, h - 24, 8); ctx.fillStyle = '#ffffff'; ctx.fill();
        ctx.lineWidth = 2; ctx.strokeStyle = '#9fb8d8'; ctx.stroke();
        ctx.fillStyle = '#9fb8d8'; ctx.fillRect(9, 28, w - 18, 2);
        var dots = ['#ef6f5a', '#f5c040', '#5ac05a'];
        for (var i = 0; i < 3; i++) { ctx.beginPath(); ctx.arc(20 + i * 10, 20, 3, 0, Math.PI * 2); ctx.fillStyle = dots[i]; ctx.fill(); }
        ctx.save(); ctx.translate(16, 38);
        portrait(ctx, sample(1, 0), 44, 56);
        ctx.restore();
        ctx.fillStyle = '#c5d3e6';
        for (var j = 0; j < 5; j++) ctx.fillRect(68, 40 + j * 11, j === 4 ? 20 : 36, 5);
    }];
    // The music: a woman's sticker among notes.
    ART['res3.jpg'] = [120, 120, function (ctx, w, h) {
        ctx.fillStyle = '#ece4fb'; ctx.fillRect(0, 0, w, h);
        badge(ctx, sample(0, 2), 62, 66, 44, '#6f4ab8');
        musicNote(ctx, 10, 40, 26, '#6f4ab8', false);
        musicNote(ctx, 92, 24, 18, '#6f4ab8', true);
    }];
    // The videos: a scene under a play button, one for the request and one for the answer.
    ART['res7.jpg'] = [160, 120, function (ctx, w, h) {
        AvatarDraw.scene(ctx, [sample(1, 2)], 0, 0, w, h);
        playMark(ctx, w / 2, h * 0.6, 20);
    }];
    ART['res4.jpg'] = [160, 120, function (ctx, w, h) {
        AvatarDraw.scene(ctx, [sample(0, 0), sample(1, 0)], 0, 0, w, h);
        playMark(ctx, w / 2, h * 0.6, 20);
    }];
    // The application message and the document: the application's warm square with a portrait, on a light card.
    ART['res2.jpg'] = [120, 120, function (ctx, w, h) {
        ctx.fillStyle = '#fdf3e7'; ctx.fillRect(0, 0, w, h);
        roundRect(ctx, 14, 14, 92, 92, 18); ctx.fillStyle = '#f6a04d'; ctx.fill();
        ctx.save();
        roundRect(ctx, 22, 22, 76, 76, 12); ctx.clip();
        ctx.translate(22, 22);
        portrait(ctx, sample(1, 1), 76, 76);
        ctx.restore();
    }];
    // The still emoticon: a smiling man's sticker saying hello.
    var hello = function (ctx, w, h) {
        ctx.save();
        ctx.scale(w / 160, h / 160);
        ctx.fillStyle = '#e3f4e1'; ctx.fillRect(0, 0, 160, 160);
        badge(ctx, sample(1, 1), 66, 92, 58, '#35a853');
        roundRect(ctx, 96, 10, 56, 34, 14); ctx.fillStyle = '#ffffff'; ctx.fill();
        ctx.lineWidth = 2.5; ctx.strokeStyle = '#35a853'; ctx.stroke();
        ctx.beginPath(); ctx.moveTo(104, 40); ctx.lineTo(98, 52); ctx.lineTo(114, 43); ctx.closePath();
        ctx.fillStyle = '#35a853'; ctx.fill();
        text(ctx, 'Hi!', 124, 27, 20, '#35a853');
        ctx.restore();
    };
    ART['res5.jpg'] = [160, 160, hello];
    ART['res5thumb.png'] = [80, 80, hello];
    // The animated emoticon's thumbnail: its first frame.
    ART['res6thumb.png'] = [80, 80, function (ctx, w, h) { hopFrame(ctx, 0, 8, w, h); }];
    // The document's picture (the document itself is laid out by bundle_art).
    ART.document_avatar = [200, 200, function (ctx, w, h) { AvatarDraw.scene(ctx, [sample(1, 2)], 0, 0, w, h); }];
})();

function artList() {
    var out = [];
    for (var name in ART) if (/\.(png|jpg)$/.test(name)) out.push(name + ',' + ART[name][0] + ',' + ART[name][1]);
    return out.join(';');
}

function animationList() {
    var out = [];
    for (var name in ANIMATED) out.push([name, ANIMATED[name][0], ANIMATED[name][1], ANIMATED[name][2], ANIMATED[name][3]].join(','));
    return out.join(';');
}

function drawAnimationFrame(ctx, name, frame, w, h) {
    var art = ANIMATED[name];
    if (!art) throw new Error('no animated picture "' + name + '"');
    art[4](ctx, frame, w, h);
}

function drawArt(ctx, name, w, h) {
    var art = ART[name] || ART[name + '.png'];
    if (!art) throw new Error('no picture "' + name + '"');
    art[2](ctx, w, h);
}

// The tabs show their category: the part of row 1 of that category, or the colour swatches, on a card; the selected
// look is tinted blue. A tab (70 x 33) shows the middle of its 124 x 54 picture; the rows under the tab's bottom
// 2 points are left clear, so the selected tab's indicator line shows through.
var TAB_PARTS = [['hair', 20084], null, ['face', 20011], null, ['eyebrow', 3], ['eye', 20068], ['mouth', 81], ['nose', 20025],
                 ['feature', 20030], ['glass', 20012], ['cloth', 20247], ['hat', 20116], ['hobby', 20171], ['background', 20042],
                 ['express', 20050], ['bubble', 20003], null];
function drawTab(ctx, tab, selected, w, h) {
    var top = (h - 33) / 2, bottom = top + 31;
    ctx.fillStyle = selected ? '#dbe9fb' : '#f2f2f2';
    ctx.fillRect(0, 0, w, bottom);
    var part = TAB_PARTS[tab];
    ctx.save();
    ctx.translate((w - 66) / 2, top + 2);
    if (part) AvatarDraw.thumbnail(ctx, part[0], part[1], 66, 27);
    else if (tab === 16) { text(ctx, '\u2605', 33, 14, 22, selected ? BLUE : '#f08a1c'); }
    else {
        var colors = tab === 1 ? ['#282828', '#be7019', '#f5c73c', '#a2352f'] : ['#fffaf6', '#fedcb7', '#d29e79', '#8f7044'];
        for (var i = 0; i < 4; i++) { ctx.fillStyle = colors[i]; ctx.fillRect(4 + i * 15, 4, 13, 19); }
    }
    ctx.restore();
}
