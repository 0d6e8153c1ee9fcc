#!/usr/bin/perl
# Second independent reader and writer for the engine's tests, on Perl's XBase module.
#   oracle.pl read PATH        dump the table (same line format as oracle.py)
#   oracle.pl write PATH SPEC  write a FoxPro 2 table (with an .fpt memo when needed)
use strict;
use warnings;
use XBase;

sub hexof { return unpack('H*', defined $_[0] ? $_[0] : ''); }

sub norm {
  my ($type, $dec, $v) = @_;
  return '' unless defined $v;
  if ($type eq 'C') { $v =~ s/[ \0]+$//; return $v; }
  if ($type eq 'N' || $type eq 'F') {
    return '' if $v =~ /^\s*$/;
    return $dec ? sprintf('%.*f', $dec, $v) : sprintf('%d', $v);
  }
  if ($type eq 'L') { return $v ? 'T' : 'F'; }
  return $v;
}

sub do_read {
  my ($path) = @_;
  my $t = XBase->new(name => $path) or die XBase->errstr;
  my @names = $t->field_names;
  my @types = $t->field_types;
  my @lens = $t->field_lengths;
  my @decs = $t->field_decimals;
  my @keep = grep { $types[$_] ne '0' && uc($names[$_]) ne '_NULLFLAGS' } 0 .. $#names;
  print "F $names[$_] $types[$_] $lens[$_] $decs[$_]\n" for @keep;
  my (@live, @dead);
  for my $i (0 .. $t->last_record) {
    my ($deleted, @vals) = $t->get_record($i);
    die $t->errstr unless defined $deleted;
    my $line = join(' ', map { hexof(norm($types[$_], $decs[$_], $vals[$_])) } @keep);
    if ($deleted) { push @dead, "X $line\n"; } else { push @live, "R $line\n"; }
  }
  print @live, @dead;
  $t->close;
}

sub do_write {
  my ($path, $spec) = @_;
  open(my $fh, '<', $spec) or die "$spec: $!";
  my (@names, @types, @lens, @decs, @records);
  while (my $line = <$fh>) {
    chomp $line;
    my @p = split / /, $line, -1;
    if ($p[0] eq 'F') {
      push @names, $p[1]; push @types, $p[2]; push @lens, $p[3]; push @decs, $p[4];
    } elsif ($p[0] eq 'R' || $p[0] eq 'X') {
      push @records, [$p[0] eq 'X', map { pack('H*', $_) } @p[1 .. $#p]];
    }
  }
  close $fh;
  my $memo = (grep { $_ eq 'M' } @types) ? 1 : 0;
  (my $base = $path) =~ s/\.dbf$//i;
  my $t = XBase->create(name => $path, ($memo ? (memofile => "$base.fpt") : ()),
                        field_names => \@names, field_types => \@types,
                        field_lengths => \@lens, field_decimals => \@decs) or die XBase->errstr;
  my $n = 0;
  for my $r (@records) {
    my ($deleted, @vals) = @$r;
    for my $i (0 .. $#types) {
      if ($types[$i] eq 'L') { $vals[$i] = $vals[$i] eq '' ? undef : ($vals[$i] eq 'T' ? 1 : 0); }
      elsif ($types[$i] =~ /^[NFD]$/ && $vals[$i] eq '') { $vals[$i] = undef; }
    }
    $t->set_record($n, @vals) or die $t->errstr;
    $t->delete_record($n) if $deleted;
    $n++;
  }
  $t->close;
}

my $cmd = shift @ARGV // '';
if ($cmd eq 'read') { do_read(@ARGV); }
elsif ($cmd eq 'write') { do_write(@ARGV); }
else { die "usage: oracle.pl read PATH | write PATH SPEC\n"; }
