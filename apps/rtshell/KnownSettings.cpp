// Settings read by folders whose readers do not declare them themselves,
// with the readers' defaults. Keep each entry next to the reader's default
// when either changes (the player's tests compare some of them).
#include "engine/core/Config.h"

namespace rtshell {
namespace {
using engine::Config::Declaration;

// Lists settings as plain data, grouped under the folder that reads them: a name, the default as
// text, a description and, for keys, codes and secrets, a trailing true. Numbers are strings too,
// with the unit in the name or the description, so "16777216" bytes is a 16 MiB frame. Some
// entries work together: with a low-speed limit of 1 and a period of 60, a web request fails after
// staying below one byte per second for 60 seconds. The cipher codes take two hexadecimal digits
// each, hence 510 digits for 255 codes. A new entry that holds a secret needs the trailing true
// like its neighbours.
const Declaration kSettings[] = {
    // engine/core
    {"platform", "linux-player",
     "platform whose folder rules apply: linux-player, windows-player, osx-player, linux-editor, windows-editor, "
     "osx-editor, android, ios, webgl, other"},
    // engine/web
    {"web.connect_timeout_seconds", "30", "seconds a web request may take to connect"},
    {"web.low_speed_limit", "1", "bytes per second below which a web request counts as stalled"},
    {"web.low_speed_seconds", "60", "seconds a web request may stay stalled before it fails"},
    {"web.timeout_seconds", "0", "seconds a web request may take in all; 0: no limit"},
    {"web.max_redirects", "10", "redirects a web request follows"},
    {"web.max_body_bytes", "1073741824", "largest response body a web request accepts, in bytes"},
    // engine/web and shell/launch (PassCertificate)
    {"web.ca_bundle", "",
     "file of trusted certificate authorities for HTTPS; empty: the system's (/etc/ssl/certs/ca-certificates.crt)"},
    // lua/engine (Screen)
    {"screen.width", "1280", "screen width in pixels the scripts see when there is no display"},
    {"screen.height", "720", "screen height in pixels the scripts see when there is no display"},
    {"screen.dpi", "96", "screen dots per inch the scripts see when there is no display"},
    // engine/assets
    {"assets.bundle_key", "", "key that deciphers the script bundles", true},
    {"assets.skin_key", "", "alternate-skin key of a package built with rtpack --skin (empty: no skin)", true},
    // shell/assets
    {"assets.script_root", ".", "folder holding Assets/Script/... when the scripts come from disk (set by --scripts)"},
    // shell/net
    {"net.max_frame_bytes", "16777216", "largest game-socket frame accepted from the server, in bytes"},
    {"net.socket_xor_codes", "", "the game socket's 255 cipher codes, as 510 hexadecimal digits", true},
    {"web.storage.put_key", "", "salt of the storage service's upload signature", true},
    {"web.storage.get_key", "", "salt of the storage service's download signature", true},
    {"web.review.key", "", "key of the review-reward signature", true},
    {"web.moderation.api", "https://moderation.rtshell.example.com/youtu/imageapi/", "image-moderation service"},
    {"web.moderation.app_id", "10000000", "application id at the image-moderation service"},
    {"web.moderation.user_id", "100000000", "user id at the image-moderation service"},
    {"web.moderation.secret_id", "", "secret id at the image-moderation service", true},
    {"web.moderation.secret_key", "", "secret key at the image-moderation service", true},
};
}  // namespace
}  // namespace rtshell
