# Shared set-up: installs the Debian packages and npm packages the project needs, once.
# Sourced by scripts/run, scripts/test and scripts/bench.

TOLVANE_APT_PACKAGES=(
    build-essential cmake ninja-build pkg-config clang-format
    libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev nlohmann-json3-dev libvips-dev
    libsqlite3-dev sqlite3 libicu-dev libbrotli-dev zlib1g-dev libglib2.0-dev libgtest-dev libgmock-dev
    libpoppler-glib-dev librsvg2-dev libtiff-dev libraw-dev
    libsoup-3.0-dev libsodium-dev libarchive-dev glib-networking minisign
    brotli ffmpeg udisks2 trash-cli e2fsprogs mount libglib2.0-bin python3-gi python3-dbus
    xvfb xauth openbox dbus dbus-x11 webkit2gtk-driver wmctrl xdotool xsettingsd
)

tolvane_install_apt() {
    local missing=()
    local package
    for package in "${TOLVANE_APT_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    # The machine's own Node.js ships npm; Debian's npm package would clash with it.
    command -v node >/dev/null || missing+=(nodejs)
    command -v npm >/dev/null || missing+=(npm)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing Debian packages: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# npm ci when the lock file changed since the last install.
tolvane_npm_ci() {
    local dir=$1
    local stamp="$dir/node_modules/.tolvane-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
        cp "$dir/package-lock.json" "$stamp"
    fi
}

tolvane_install_all() {
    tolvane_install_apt
    tolvane_npm_ci "$TOLVANE_ROOT/ui"
    if [ -f "$TOLVANE_ROOT/tests/e2e/package-lock.json" ]; then
        tolvane_npm_ci "$TOLVANE_ROOT/tests/e2e"
    fi
}
