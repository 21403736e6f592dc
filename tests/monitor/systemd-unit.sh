# Sourced by the tests that start a monitor's daemon as its Debian package
# starts it, without systemd: what the packaged unit file
# (/lib/systemd/system/UNIT.service) gives the process, read from that file.
#   as_unit UNIT COMMAND [ARGUMENTS...]
# runs COMMAND (in place of the unit's ExecStart=, whose arguments name the
# packaged configuration) with the unit's User= and Group= (when it names
# them; else as root, and the daemon drops to its own account), an
# environment of systemd's own for a system service (PATH; HOME, USER,
# LOGNAME and SHELL only with User=, from the account), the unit's
# Environment= and EnvironmentFile= lines, its UMask= and its
# WorkingDirectory= (/ by default). It ends in exec: started with "&", its
# process id is the daemon's. Needs root.
as_unit() {
  local unit=${SYSTEMD_UNIT_DIR:-/lib/systemd/system}/$1.service
  shift
  [[ -f $unit ]] || { echo "as_unit: no unit file $unit" >&2; return 1; }
  local -a environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin) words
  local user='' group='' mask=0022 directory=/ line value file optional account
  while IFS= read -r line; do
    value=${line#*=}
    case $line in
      Environment=*)
        # Blank-separated assignments, each possibly in quotes.
        mapfile -t words < <(xargs -n1 printf '%s\n' <<<"$value")
        environment+=("${words[@]}")
        ;;
      EnvironmentFile=*)
        file=${value#-}
        optional=${value%%/*}
        if [[ ! -r $file ]]; then
          [[ $optional == - ]] && continue
          echo "as_unit: $unit names $file, which is missing" >&2
          return 1
        fi
        while IFS= read -r line; do
          [[ $line =~ ^[[:space:]]*([A-Za-z_][A-Za-z0-9_]*)=(.*)$ ]] || continue
          mapfile -t words < <(xargs -n1 printf '%s\n' <<<"${BASH_REMATCH[2]}")
          environment+=("${BASH_REMATCH[1]}=${words[0]:-}")
        done <"$file"
        ;;
      User=*) user=$value ;;
      Group=*) group=$value ;;
      UMask=*) mask=$value ;;
      WorkingDirectory=*) directory=${value#-} ;;
    esac
  done < <(sed -n '/^\[Service\]/,/^\[/p' "$unit")
  local -a switch=()
  if [[ -n $user ]]; then
    account=$(getent passwd "$user") || { echo "as_unit: $unit names the user $user, who does not exist" >&2; return 1; }
    IFS=: read -r _ _ _ _ _ value line <<<"$account"
    environment+=("HOME=$value" "USER=$user" "LOGNAME=$user" "SHELL=$line")
    switch=(setpriv "--reuid=$user" "--regid=${group:-$(id -gn "$user")}" --init-groups)
  fi
  cd "$directory" || return 1
  umask "$mask"
  exec env -i "${environment[@]}" "${switch[@]}" "$@"
}
