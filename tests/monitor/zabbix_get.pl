#!/usr/bin/perl
# Asks a Zabbix agent for one item, as a Zabbix server or zabbix_get does (the
# passive check: a "ZBXD\x01" header with the length of the key, the key; the
# answer in the same frame). Debian 12 has no zabbix_get.
#   zabbix_get.pl PORT KEY     prints the item's value; exit code 1 on any fault
use strict;
use warnings;
use IO::Socket::INET;

my ($port, $key) = @ARGV;
die "usage: zabbix_get.pl PORT KEY\n" unless defined $key;
my $agent = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $port, Timeout => 10)
  or die "zabbix_get: cannot connect to port $port: $!\n";
$agent->autoflush(1);
print $agent "ZBXD\x01" . pack("VV", length($key), 0) . $key;
# The agent closes the connection after its answer; a stuck one is cut off.
local $SIG{ALRM} = sub { die "zabbix_get: no answer within 60 s\n" };
alarm 60;
my $answer = do { local $/; <$agent> };
alarm 0;
die "zabbix_get: no answer\n" unless defined $answer && length($answer) >= 13;
my ($magic, $length) = unpack("a5V", $answer);
die "zabbix_get: the answer has no Zabbix header\n" unless $magic eq "ZBXD\x01";
die "zabbix_get: the answer is cut short\n" unless length($answer) == 13 + $length;
print substr($answer, 13);
