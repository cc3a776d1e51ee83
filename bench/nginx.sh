# Sourced by the comparison scripts: Debian's nginx as a reference server on 127.0.0.1.
#
#   . "$(dirname "$0")/nginx.sh"
#   start_nginx "$work/nginx" "$work/www" "/some/file/to/probe"   # sets nginx_pid, nginx_port
#
# The caller's EXIT trap stops it (kill "$nginx_pid"). Its folder must be readable by the
# worker user (chmod 755 on the work folder).

start_nginx() {
  local dir=$1 root=$2 probe=$3
  mkdir -p "$dir"
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat > "$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server { listen 127.0.0.1:$nginx_port; root $root; }
}
CONF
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
