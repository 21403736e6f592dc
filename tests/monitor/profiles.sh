# Sourced by the tests that have a real monitor run the plugin: the profiles
# they check, and what the plugin must make of the names in them.

# profile ADDRESS DESCRIPTION: a profile with response-time limits.
profile() {
  printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\nSPS-ConTyp.: PG\r\n' "$1"
  printf 'SPS-Profile: %s\r\nDescription: %s\r\nSPS-Warn...: 1000\r\nSPS-Crit...: 2000\r\n' "$2" "$2"
}

# names_profile ADDRESS: a profile saved partly in Windows-1252 ("ü" is UTF-8,
# "ä" and "°" are not) whose description and value names hold quotes, signs
# and umlauts. Against plcsim's flags, all zeros, "Tank" is below its warning
# range and "Wärme" below its error range: the run is CRITICAL, with one line
# of long output.
names_profile() {
  profile "$1" $'Halle \'S\xC3\xBCd\' = "B|2" W\xE4rme'
  printf 'SPS-Value..: %s\r\n' "MW10; INT; Tank 'A' = B; ; 10:" 'MW12; INT; Pipe | "north"' \
    $'MB1; BYTE; F\xC3\xBCllstand; %' $'MB2; BYTE; W\xE4rme \xB0C; ; ; 1:' 'MW14; INT; Motor::Speed'
}
# The plugin's first line for it, up to the value, its long output, and the
# labels of its values, one a line: UTF-8 throughout, "'" as U+2019, "=" and
# the second ":" of "::" as "_".
names_status=$'S7 CRITICAL - Halle \'S\xC3\xBCd\' = "B 2" W\xC3\xA4rme: W\xC3\xA4rme \xC2\xB0C is 0 '
names_long="Tank 'A' = B is 0 (warning 10:)"
names_labels=$'Tank \xE2\x80\x99A\xE2\x80\x99 _ B\nPipe | "north"\nF\xC3\xBCllstand\nW\xC3\xA4rme \xC2\xB0C\nMotor:_Speed'
