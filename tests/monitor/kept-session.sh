# Sourced by the tests that have a monitor's daemon run Web API checks as its
# own account: what the simulated controller's call log (plcsim --webapi-log)
# and the state folder must show when the session was kept between scans.
# The caller defines fail().
kept_sessions_root=/var/lib/quelbar

# scans_of LOG: how many posts carried a scan's calls (not a login or logout alone).
scans_of() {
  local count
  count=$(grep -E '^post [0-9]+ on connection [0-9]+: ' "$1" 2>/dev/null | grep -cvE ': Api\.Log(in|out)$') || true
  echo "${count:-0}"
}

# expect_session_kept NAME LOG USER PORT: two scans or more with one login and
# no logout, and the session in USER's own folder under /var/lib/quelbar:
# the folder root's 1733, the sub-folder USER's 700, the session file USER's 600.
expect_session_kept() {
  local name=$1 log=$2 user=$3 port=$4 scans logins logouts folder file
  scans=$(scans_of "$log")
  logins=$(grep -c ': Api\.Login' "$log") || true
  logouts=$(grep -c 'Api\.Logout' "$log") || true
  ((scans >= 2)) || fail "$name: $scans scan(s) of the Web API service, expected two or more: $(cat "$log")"
  [[ $logins == 1 && $logouts == 0 ]] ||
    fail "$name: $logins login(s) and $logouts logout(s) over $scans scans, expected one login and no logout: $(cat "$log")"
  folder=$kept_sessions_root/$(id -u "$user")
  [[ $(stat -c '%U %a' "$kept_sessions_root") == "root 1733" ]] ||
    fail "$name: $kept_sessions_root is $(stat -c '%U %a' "$kept_sessions_root"), expected root's 1733"
  [[ $(stat -c '%U %a %F' "$folder") == "$user 700 directory" ]] ||
    fail "$name: $folder is $(stat -c '%U %a %F' "$folder" 2>&1), expected $user's folder 700"
  file=$(find "$folder" -maxdepth 1 -name "webapi-127.0.0.1-$port-*.session")
  [[ -n $file && $(stat -c '%U %a' "$file") == "$user 600" ]] ||
    fail "$name: no session file of $user's alone for port $port in $folder: $(ls -la "$folder")"
  echo "$name: $scans scans as $user, one login, no logout; the session kept in $folder (700)"
}
