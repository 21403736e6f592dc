#!/usr/bin/perl
# A Graphite carbon receiver for a test: listens on a free loopback port,
# prints "listening on PORT" once ready, and appends every line it receives
# (plain text protocol: "<metric path> <value> <time stamp>") to FILE. Ends
# after SECONDS, or when its standard input closes.
#   graphite_sink.pl FILE SECONDS
use strict;
use warnings;
use IO::Select;
use IO::Socket::INET;

my ($file, $seconds) = @ARGV;
defined $seconds && $seconds =~ /^\d+$/ or die "usage: graphite_sink.pl FILE SECONDS\n";
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1)
  or die "graphite_sink: cannot listen: $!\n";
open my $out, '>>', $file or die "graphite_sink: $file: $!\n";
binmode $out;
$out->autoflush(1);
$| = 1;
print "listening on ", $server->sockport, "\n";

my $select = IO::Select->new($server, \*STDIN);
my $deadline = time + $seconds;
while (time < $deadline) {
  for my $ready ($select->can_read(1)) {
    if ($ready == $server) {
      $select->add($server->accept);
    } elsif ($ready == \*STDIN) {
      exit 0 unless sysread(STDIN, my $ignored, 4096);
    } else {
      if (sysread($ready, my $bytes, 65536)) {
        print {$out} $bytes;
      } else {
        $select->remove($ready);
        close $ready;
      }
    }
  }
}
