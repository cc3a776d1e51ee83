# Sourced by the comparison scripts: Debian's nginx as a reference server on 127.0.0.1.
#
#   . "$(dirname "$0")/nginx.sh"
#   start_nginx "$work/nginx" "$work/www" "/some/file/to/probe"
#   # sets nginx_pid, nginx_port, nginx_slow_port, nginx_tls_port, nginx_access_log
#
# Every server carries the update locations exactly as docs/SERVING.md gives them (read from
# that page, so the benchmarks test the documented configuration). The second port holds every
# response to $NGINX_SLOW_RATE per second (default 40m), for cutting a download mid-way. With
# NGINX_TLS_CERT and NGINX_TLS_KEY set (PEM files), a third port serves the same over TLS with
# docs/SERVING.md's TLS settings. The access log has a line per request: "URI STATUS
# BYTES_SENT RANGE", $bytes_sent counting headers and body as they left nginx.
#
# The caller's EXIT trap stops it (kill "$nginx_pid"). Its folder must be readable by the
# worker user (chmod 755 on the work folder).

nginx_serving_doc="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/docs/SERVING.md"

# The nginx block after the "fenwix-update.conf begin" mark of docs/SERVING.md.
serving_conf() {
  awk '/<!-- fenwix-update.conf begin/ { mark = 1; next }
       mark && !inside && /^```nginx/ { inside = 1; next }
       inside && /^```/ { exit }
       inside { print }' "$nginx_serving_doc"
}

start_nginx() {
  local dir=$1 root=$2 probe=$3
  mkdir -p "$dir"
  serving_conf > "$dir/fenwix-update.conf"
  if ! grep -q 'location' "$dir/fenwix-update.conf"; then
    echo "nginx.sh: no fenwix-update.conf block in $nginx_serving_doc" >&2
    return 1
  fi
  read -r nginx_port nginx_slow_port nginx_tls_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
  nginx_access_log="$dir/access.log"
  local tls_server=""
  if [ -n "${NGINX_TLS_CERT:-}" ]; then
    tls_server="server {
    listen 127.0.0.1:$nginx_tls_port ssl;
    ssl_certificate $NGINX_TLS_CERT;
    ssl_certificate_key $NGINX_TLS_KEY;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:fenwix:10m;
    ssl_session_timeout 1h;
    root $root;
    include $dir/fenwix-update.conf;
  }"
  fi
  cat > "$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  log_format fenwix '\$request_uri \$status \$bytes_sent "\$http_range"';
  access_log $nginx_access_log fenwix;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
    include $dir/fenwix-update.conf;
  }
  server {
    listen 127.0.0.1:$nginx_slow_port;
    root $root;
    limit_rate ${NGINX_SLOW_RATE:-40m};
    include $dir/fenwix-update.conf;
  }
  $tls_server
}
CONF
  nginx -t -q -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' || { echo "nginx.sh: bad configuration $dir/nginx.conf" >&2; return 1; }
  nginx -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    curl -fs -o /dev/null "http://127.0.0.1:$nginx_port$probe" && return 0
    sleep 0.05
  done
  echo "nginx did not answer on 127.0.0.1:$nginx_port (see $dir/error.log)" >&2
  return 1
}
