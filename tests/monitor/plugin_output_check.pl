#!/usr/bin/perl
# Reads a run's output as a monitoring plugin and checks it with the parsers of
# Monitoring::Plugin (Debian's libmonitoring-plugin-perl), which know nothing
# of Quelbar's code:
#   plugin_output_check.pl [--windows] EXIT_CODE [FILE]   (the output from FILE or standard input)
# The first line must be "S7 <STATE> - ..." with the state of the exit code;
# every line ends in LF, or in CR LF with --windows (the output of the Windows
# program), and no CR stands elsewhere: monitors on Linux split at LF and keep
# a CR as text. The output is strict UTF-8. The performance data (after the
# first "|" of line 1, and after a "|" of a later line with everything that
# follows it) must be read item for item alike by Monitoring::Plugin::Performance
# and by a plain reading of the guidelines' form
# 'label'=value[UOM];[warn];[crit];[min];[max]: the same labels, values, units
# and thresholds, each threshold a range that Monitoring::Plugin::Range
# accepts, the first 19 characters of the labels unique, and no label holding
# "::" (Icinga 2 takes "a::b" as the prefix "a" of the labels that follow).
# One difference is allowed, and only this one: Monitoring::Plugin's item
# pattern (0.40) has no "@", so it reads an inside range ("@10:20", which the
# guidelines allow) as no threshold; such a range must still be one that
# Monitoring::Plugin::Range accepts.
# Prints one line per item, tab-separated: label, value, unit, warning,
# critical, min, max (ranges as Monitoring::Plugin::Range writes them), and
# ends with exit code 0; otherwise names the fault on standard error, exit 1.
use strict;
use warnings;
use Encode ();
use Monitoring::Plugin::Performance;
use Monitoring::Plugin::Range;

sub fail { print STDERR "plugin output: $_[0]\n"; exit 1; }

my $windows = @ARGV && $ARGV[0] eq '--windows' ? shift : '';
my $exit = shift;
defined $exit && $exit =~ /^\d+$/ or fail("usage: plugin_output_check.pl [--windows] EXIT_CODE [FILE]");
my $output = do { local $/; <> };
defined $output && $output ne '' or fail('no output');

my @states = qw(OK WARNING CRITICAL UNKNOWN);
$exit <= 3 or fail("exit code $exit is no plugin state");
if ($windows) {
  $output =~ /\r\n\z/ && $output !~ /(?<!\r)\n/ && $output !~ /\r(?!\n)/ or fail('a line does not end in CR LF');
} else {
  $output =~ /\n\z/ && $output !~ /\r/ or fail('a line does not end in LF alone');
}
eval { Encode::decode('UTF-8', $output, Encode::FB_CROAK | Encode::LEAVE_SRC); 1 } or fail('the output is no UTF-8');
my @lines = split /\r?\n/, $output;
$lines[0] =~ /^S7 \Q$states[$exit]\E - \S/ or fail("first line is not 'S7 $states[$exit] - ...': $lines[0]");

my @perfdata;
my (undef, $first) = split /\|/, $lines[0], 2;
push @perfdata, $first if defined $first;
my $rest = join "\n", @lines[1 .. $#lines];
if ($rest =~ /\|/) {
  (undef, my $more) = split /\|/, $rest, 2;
  push @perfdata, split /\n/, $more;
}

# The plain reading: items separated by blanks; a quoted label may hold
# blanks, and '' stands for a quote inside it.
sub plain_items {
  my ($text) = @_;
  my @items;
  while ($text =~ /\G\s*('((?:[^']|'')*)'|([^'=\s]+))=(\S*)/gc) {
    my ($quoted, $bare, $fieldsText) = ($2, $3, $4);
    my $label = defined $quoted ? $quoted =~ s/''/'/gr : $bare;
    my @fields = split /;/, $fieldsText, -1;
    my ($value, $unit) = ($fields[0] // '') =~ /^([-0-9.]+|U)([a-zA-Z%]*)$/
      or fail("item '$label': value '$fieldsText'");
    push @items, { label => $label, value => $value, unit => $unit,
                   warn => $fields[1] // '', crit => $fields[2] // '', min => $fields[3] // '', max => $fields[4] // '' };
  }
  $text =~ /\G\s*\z/gc or fail("unreadable performance data at '" . substr($text, pos($text) // 0) . "'");
  return @items;
}

sub range_text {
  my ($label, $text) = @_;
  return '' if $text eq '';
  my $range = Monitoring::Plugin::Range->parse_range_string($text);
  defined $range && $range->is_set or fail("item '$label': '$text' is no range");
  return "$range";
}

sub same_threshold {
  my ($label, $kind, $theirs, $mine) = @_;
  my $read = $theirs->is_set ? "$theirs" : '';
  my $expected = $mine =~ /^@/ ? '' : $mine;
  $read eq $expected or fail("item '$label': $kind '$read' read for '$mine'");
}

my %units = map { $_ => 1 } ('', qw(s ms us % B KB MB TB c));
my %seen;
for my $text (@perfdata) {
  my @plain = plain_items($text);
  my @parsed = Monitoring::Plugin::Performance->parse_perfstring($text);
  @parsed == @plain or fail(scalar(@parsed) . " items read by Monitoring::Plugin, " . scalar(@plain) . " by form in: $text");
  for my $i (0 .. $#plain) {
    my ($mine, $theirs) = ($plain[$i], $parsed[$i]);
    my $label = $mine->{label};
    $theirs->label eq $label or fail("label '" . $theirs->label . "' read for '$label'");
    $theirs->value == $mine->{value} or fail("item '$label': value " . $theirs->value . " read for $mine->{value}");
    ($theirs->uom // '') eq $mine->{unit} or fail("item '$label': unit '" . ($theirs->uom // '') . "'");
    $units{$mine->{unit}} or fail("item '$label': '$mine->{unit}' is no unit of the guidelines");
    my $warn = range_text($label, $mine->{warn});
    my $crit = range_text($label, $mine->{crit});
    my $theirWarn = $theirs->threshold->warning;
    my $theirCrit = $theirs->threshold->critical;
    same_threshold($label, 'warning', $theirWarn, $warn);
    same_threshold($label, 'critical', $theirCrit, $crit);
    for my $bound (qw(min max)) {
      $mine->{$bound} eq '' || $mine->{$bound} =~ /^-?[0-9.]+$/ or fail("item '$label': $bound '$mine->{$bound}'");
      (defined $theirs->$bound ? $theirs->$bound : '') eq $mine->{$bound} or fail("item '$label': $bound differs");
    }
    $label !~ /::/ or fail("label '$label' holds '::'");
    my $key = substr($label, 0, 19);
    !$seen{$key}++ or fail("labels not unique in their first 19 characters: '$key'");
    print join("\t", $label, $mine->{value}, $mine->{unit}, $warn, $crit, $mine->{min}, $mine->{max}), "\n";
  }
}
exit 0;
