#!/usr/bin/env bash
# run-demo.sh [--servers-only]: installs what is needed, builds, starts the local
# demo supplier (HTTP catalogue and photos, FTP order drop, both on 127.0.0.1) and
# runs the program against it with its files in demo/home.
#
#   --servers-only   start the servers, write demo/home/config.ini and wait (Ctrl+C
#                    stops them); for trying the servers by hand. Needs no display.
#
# ZAKAZ_DEMO_HTTP_RATE=BYTES slows the demo supplier's HTTP bodies to BYTES a second,
# for trying a download that is cut in the middle and resumed. ZAKAZ_DEMO_FTP_RATE=BYTES
# makes the order drop read that slowly, for trying a send that is cut in the middle.
# The drop offers TLS with a certificate of the demo's own authority (demo/tls/ca.pem,
# named in config.ini as ftp_ca_file); its log shows AUTH TLS for every login.
#
# The servers stop when this script exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"
home="$demo/home"
python=/usr/bin/python3
build="${ZAKAZ_BUILD_DIR:-$root/build}" # another build directory, for developers

# The account name of the demo drop; servers.py makes a random password for it
# and writes both into demo/home/config.ini with the addresses.
ftp_user="verho"

servers_only=0
case "${1:-}" in
    "") ;;
    --servers-only) servers_only=1 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
esac

if [ "$servers_only" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'EOF'
No display: the program needs a graphical session ($DISPLAY and $WAYLAND_DISPLAY are empty).
Run it under a virtual X server:   xvfb-run -a scripts/run-demo.sh
Or start only the demo servers:    scripts/run-demo.sh --servers-only

Нет дисплея: программе нужен графический сеанс (переменные $DISPLAY и $WAYLAND_DISPLAY пусты).
Запустите её на виртуальном X-сервере:   xvfb-run -a scripts/run-demo.sh
Или запустите только демо-серверы:       scripts/run-demo.sh --servers-only
EOF
    exit 3
fi

"$root/scripts/install-deps.sh"
if [ "$servers_only" -eq 0 ]; then
    "$root/scripts/build.sh" "$build"
fi

# The supplier's side: catalogue, photos, FTP drop.
mkdir -p "$demo/www/uploads/opt" "$demo/www/images/virtuemart/product" "$demo/ftp/uploads" "$home/tmp"
ids_file="$home/demo-product-ids.txt"
"$python" "$demo/make_catalogue.py" "$demo/www/uploads/opt/db.sqlite" --ids-file "$ids_file"
# A few sample orders on the customer's side, only when he has none yet.
"$python" "$demo/make_orders.py" "$home/dbuser.sqlite" "$demo/www/uploads/opt/db.sqlite"

# Product photos: demo/make_photos.py OUT_DIR ID... writes up to four photos
# ID_0.jpg .. ID_3.jpg per product into OUT_DIR. Until it exists the catalogue
# simply has no photos.
if [ -f "$demo/make_photos.py" ]; then
    # Every fifth product gets photos, so some products show none.
    mapfile -t photo_ids < <(awk 'NR % 5 == 1' "$ids_file")
    "$python" "$demo/make_photos.py" "$demo/www/images/virtuemart/product" "${photo_ids[@]}"
else
    echo "demo: no demo/make_photos.py yet, the catalogue has no product photos"
fi

# The servers write their addresses into [Supplier] of config.ini; every other
# group (the customer's [PartnerInfo]) stays as it is.
state="$home/demo-servers.json"
log="$home/demo-servers.log"
rm -f "$state"
"$python" "$demo/servers.py" \
    --www "$demo/www" --ftp-root "$demo/ftp" --config "$home/config.ini" --state "$state" \
    --ftp-user "$ftp_user" --ftp-tls "$demo/tls" ${ZAKAZ_DEMO_HTTP_RATE:+--http-rate "$ZAKAZ_DEMO_HTTP_RATE"} \
    ${ZAKAZ_DEMO_FTP_RATE:+--ftp-rate "$ZAKAZ_DEMO_FTP_RATE"} >"$log" 2>&1 &
servers_pid=$!
stop_servers() {
    if kill -0 "$servers_pid" 2>/dev/null; then
        kill "$servers_pid" 2>/dev/null || true
        wait "$servers_pid" 2>/dev/null || true
    fi
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 100); do
    [ -s "$state" ] && break
    if ! kill -0 "$servers_pid" 2>/dev/null; then
        echo "demo: the servers did not start; see $log" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$state" ]; then
    echo "demo: the servers did not report their ports; see $log" >&2
    exit 1
fi
read -r http_port ftp_port < <("$python" -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["http_port"], s["ftp_port"])' "$state")

echo "demo: catalogue  http://127.0.0.1:$http_port/uploads/opt/db.sqlite"
echo "demo: photos     http://127.0.0.1:$http_port/images/virtuemart/product/"
echo "demo: order drop ftp://127.0.0.1:$ftp_port/uploads/ (account $ftp_user, TLS offered; authority $demo/tls/ca.pem) -> $demo/ftp/uploads"
echo "demo: program files in $home (config.ini, databases, tmp/); server log $log"

if [ "$servers_only" -eq 1 ]; then
    echo "demo: servers running; Ctrl+C stops them"
    wait "$servers_pid"
    exit 0
fi

ZAKAZ_HOME="$home" "$build/src/zakaz"
