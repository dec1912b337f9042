#!/usr/bin/env bash
# A delayed link in front of the local test stack: a network namespace for the
# client whose every TCP connection to 127.0.0.0/8 crosses a vde wirefilter
# (this kernel has no netem) to the host, where it reaches the stack's servers
# on 127.0.0.1, as over a link of RTT milliseconds.
#
#   bench/delayed_link.sh up RTT_MS        make the namespace and the link
#   bench/delayed_link.sh set RTT_MS       change the delay of the link
#   bench/delayed_link.sh rtt              ping round trip over the link
#   bench/delayed_link.sh exec CMD...      run CMD in the client's namespace
#   bench/delayed_link.sh down             remove all of it
#
# The path: namespace zelvo-dl (veth zdl-ns, 10.240.7.2) - bridge zdl-br on
# the host with veth zdl-host and tap zdl-a - vde_switch hub on zdl-a -
# wirefilter, half the RTT each way - tap zdl-b (10.240.7.1) on the host.
# In the namespace, nft rewrites connections to 127.0.0.0/8 to 10.240.7.1
# (same port) and masquerades them; on the host, connections arriving on
# zdl-b go to 127.0.0.1, so the stack needs no change and the storage URLs
# it hands out (127.0.0.1) work from the namespace too. ARP entries are
# static: no ARP exchange waits on the delayed link. Where the bridge hands
# its frames to the host's packet filter too (br_netfilter), they pass it
# untracked, so that only the delayed copy on zdl-b makes a connection. Root only; packages
# vde2 and nftables (Debian); curl for rtt. Measure the RTT under load (rtt): it grows
# when the CPUs are busy.
set -euo pipefail

ns=zelvo-dl
state=${ZELVO_DELAYED_LINK_DIR:-/tmp/zelvo-delayed-link}
host_ip=10.240.7.1
ns_ip=10.240.7.2

log() { echo "delayed-link: $*" >&2; }
die() { log "$*"; exit 1; }

ensure_packages() {
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null && command -v nft >/dev/null && return 0
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq vde2 nftables >/dev/null
}

make_namespace() {
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip link add zdl-host type veth peer name zdl-ns
    ip link set zdl-ns netns "$ns"
    ip -n "$ns" addr add "$ns_ip/24" dev zdl-ns
    ip -n "$ns" link set zdl-ns up
    # A packet to 127.0.0.0/8 that leaves by the link keeps a local address
    # until masqueraded; the kernel drops those unless told not to.
    ip netns exec "$ns" sysctl -q -w net.ipv4.conf.all.route_localnet=1
    ip netns exec "$ns" nft -f - <<EOF
table ip zelvo_dl {
    chain out { type nat hook output priority -100; ip daddr 127.0.0.0/8 meta l4proto tcp dnat to $host_ip; }
    chain post { type nat hook postrouting priority 100; oifname "zdl-ns" masquerade; }
}
EOF
}

make_link() {
    mkdir -p "$state"
    ip tuntap add dev zdl-a mode tap
    ip tuntap add dev zdl-b mode tap
    ip link add zdl-br type bridge
    ip link set zdl-host master zdl-br
    ip link set zdl-a master zdl-br
    for dev in zdl-br zdl-host zdl-a zdl-b; do ip link set "$dev" up; done
    ip addr add "$host_ip/24" dev zdl-b
    sysctl -q -w net.ipv4.conf.zdl-b.route_localnet=1
    nft -f - <<EOF
table ip zelvo_dl {
    chain raw { type filter hook prerouting priority -300; iifname "zdl-br" notrack; }
    chain pre { type nat hook prerouting priority -100; iifname "zdl-b" meta l4proto tcp dnat to 127.0.0.1; }
}
EOF
    vde_switch --daemon --hub --tap zdl-a --sock "$state/switch" --pidfile "$state/switch.pid" \
        </dev/null >"$state/switch.log" 2>&1
    start_filter "$1"
    local ns_mac host_mac
    ns_mac=$(ip -n "$ns" -o link show zdl-ns | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)
    host_mac=$(ip -o link show zdl-b | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)
    ip neigh replace "$ns_ip" lladdr "$ns_mac" dev zdl-b nud permanent
    ip -n "$ns" neigh replace "$host_ip" lladdr "$host_mac" dev zdl-ns nud permanent
}

# wirefilter's -d delays each direction: half the round trip.
start_filter() {
    local rtt=$1
    ((rtt >= 2)) || die "RTT_MS must be 2 or more"
    setsid -f sh -c "sleep infinity | exec wirefilter -v '$state/switch:tap://zdl-b' -d $((rtt / 2))" \
        </dev/null >"$state/filter.log" 2>&1
    local i
    for i in $(seq 50); do
        filter_pid >/dev/null && return 0
        sleep 0.1
    done
    die "wirefilter did not start (see $state/filter.log)"
}

filter_pid() { pgrep -x -f "wirefilter -v $state/switch:tap://zdl-b -d [0-9]*"; }

# The filter, with the sleep that feeds it, is one process group of its own.
stop_filter() {
    local pid group
    for pid in $(filter_pid || true); do
        group=$(ps -o pgid= -p "$pid" | tr -d ' ')
        [[ -n $group ]] && kill -- "-$group"
    done
    return 0
}

# The TCP handshakes of COUNT connections to the stack (source its env
# first), one after another: min, median and max in milliseconds.
rtt() {
    local url=${ZELVO_STACK_TEMPAUTH_URL:?source the stack env first} i
    for i in $(seq "${1:-20}"); do
        ip netns exec "$ns" curl -s -o /dev/null --noproxy '*' -w '%{time_connect}\n' "$url" || true
    done | sort -n | awk '{ v[NR] = $1 * 1000 } END { printf "rtt ms: min %.1f median %.1f max %.1f (%d)\n", v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}

down() {
    stop_filter
    [[ -f $state/switch.pid ]] && kill "$(cat "$state/switch.pid")" 2>/dev/null || true
    nft delete table ip zelvo_dl 2>/dev/null || true
    ip link del zdl-br 2>/dev/null || true
    ip link del zdl-a 2>/dev/null || true
    ip link del zdl-b 2>/dev/null || true
    ip link del zdl-host 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$state"
}

[[ $(id -u) == 0 ]] || die "run as root"
case ${1:-} in
    up) ensure_packages; make_namespace; make_link "${2:?RTT_MS}"; rtt 5 ;;
    set) stop_filter; start_filter "${2:?RTT_MS}"; rtt 5 ;;
    rtt) rtt "${2:-20}" ;;
    exec) shift; exec ip netns exec "$ns" "$@" ;;
    down) down ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d'; exit 2 ;;
esac
