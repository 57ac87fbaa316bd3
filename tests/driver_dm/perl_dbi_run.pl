# A Perl DBI application on the driver through DBD::ODBC: run with a data
# source name and a connection string for the same server; prints what it
# reads back, a line a step (tests/driver_dm/perl_dbi_test.cc compares it).
# Texts are printed as UTF-8 whichever form DBD::ODBC was built in (the
# wide one hands back characters, the 8-bit one the bytes), binary values
# in hex.
use strict;
use warnings;
use utf8;
use DBI qw(:sql_types);
use Encode ();

binmode STDOUT, ':raw';
$| = 1;
my ($dsn, $connection_string) = @ARGV;
my $wide;

sub text {
  my ($v) = @_;
  return 'undef' unless defined $v;
  return "[" . join(',', map { text($_) } @$v) . "]" if ref $v eq 'ARRAY';
  return "{" . join(",", map { text($_) . "=" . text($v->{$_}) } sort keys %$v) . "}" if ref $v eq "HASH";
  utf8::encode($v) if $wide || utf8::is_utf8($v);
  return $v;
}
sub show { print join(' ', map { text($_) } @_), "\n"; }
sub hex_of { defined $_[0] ? unpack('H*', $_[0]) : 'undef' }

my $dbh = DBI->connect("dbi:ODBC:$dsn", '', '', {RaiseError => 1, PrintError => 0, AutoCommit => 1});
$wide = $dbh->{odbc_has_unicode};
show('form', $wide ? 'wide' : '8-bit');
show('ping', $dbh->ping);

# Statements with and without placeholders, values of each kind.
show('do', $dbh->do("CREATE TABLE people (id INT NOT NULL PRIMARY KEY, score DOUBLE, "
                    . "name VARCHAR(40), photo VARBINARY(16), note TEXT)"));
my $insert = $dbh->prepare("INSERT INTO people VALUES (?, ?, ?, ?, ?)");
show('params', $insert->{NUM_OF_PARAMS});
show('insert', $insert->execute(1, 2.5, "it's a \\ test", "\x00\x01\xff", 'short'));
show('insert', $insert->execute(2, -0.001, "Grüße € ☃", undef, undef));
show('insert', $insert->execute(3, undef, '', '', ''));
$insert->bind_param(1, 4, SQL_INTEGER);
$insert->bind_param(2, 1e300, SQL_DOUBLE);
$insert->bind_param(3, "a\"b`c?d", SQL_VARCHAR);
$insert->bind_param(4, join('', map { chr } 0 .. 15), SQL_VARBINARY);
$insert->bind_param(5, 'x' x 5000, SQL_LONGVARCHAR);
show('insert', $insert->execute);

my $sth = $dbh->prepare("SELECT id, score, name, photo, note FROM people ORDER BY id");
$sth->execute;
show('fields', $sth->{NUM_OF_FIELDS});
show('NAME', $sth->{NAME});
show('TYPE', $sth->{TYPE});
show('PRECISION', $sth->{PRECISION});
show('SCALE', $sth->{SCALE});
show('NULLABLE', [map { $_ ? 1 : 0 } @{$sth->{NULLABLE}}]);
$sth->finish;

$sth = $dbh->prepare("SELECT id, score, name, photo FROM people ORDER BY id");
$sth->execute;
while (my $row = $sth->fetchrow_arrayref) {
  show('row', $row->[0], $row->[1], $row->[2], hex_of($row->[3]));
}
$sth = $dbh->prepare("SELECT id, name FROM people WHERE id = ?");
$sth->execute(2);
show('hash', $sth->fetchrow_hashref);
show('hash', $sth->fetchrow_hashref);
show('selectall', $dbh->selectall_arrayref("SELECT id, name FROM people WHERE id > ? ORDER BY id",
                                           {Slice => {}}, 2));
show('selectcol', $dbh->selectcol_arrayref("SELECT id FROM people WHERE name = ? OR name = ?",
                                           undef, "it's a \\ test", "Grüße € ☃"));
show('marks', $dbh->selectrow_arrayref("SELECT '?', ? /* ? */, 'it''s' -- ?\n", undef, 'x'));
show('größe', $dbh->selectrow_hashref("SELECT 1 AS `größe`, 'u' AS u"));

# Long text: cut short only when LongTruncOk allows it.
$dbh->{LongReadLen} = 100;
eval { $dbh->selectrow_array("SELECT note FROM people WHERE id = 4") };
show('long', $DBI::state, $@ =~ /truncated/ ? 'refused' : "not refused: $@");
$dbh->{LongTruncOk} = 1;
my ($cut) = $dbh->selectrow_array("SELECT note FROM people WHERE id = 4");
# DBD::ODBC hands back the whole buffer, terminator included, and in the
# wide form the UTF-16 bytes as they are.
my $prefix = $wide ? "x\0" x 49 : 'x' x 100;
show('long', index($cut, $prefix) == 0 ? 'cut short' : 'wrong: ' . hex_of($cut));
$dbh->{LongTruncOk} = 0;
$dbh->{LongReadLen} = 100000;
my ($whole) = $dbh->selectrow_array("SELECT note FROM people WHERE id = 4");
show('long', length($whole), $whole eq 'x' x 5000 ? 'whole' : 'wrong');
# Values above DBD::ODBC's odbc_putdata_start are sent in pieces.
$dbh->do("CREATE TABLE big (id INT, t LONGTEXT, b LONGBLOB)");
my $big_text = join('', map { chr(ord('a') + $_ % 26) } 1 .. 40000) . "é'\\";
my $big_bin = join('', map { chr($_ % 256) } 1 .. 40000);
$sth = $dbh->prepare("INSERT INTO big VALUES (?, ?, ?)");
$sth->bind_param(1, 1);
$sth->bind_param(2, $big_text, SQL_LONGVARCHAR);
$sth->bind_param(3, $big_bin, SQL_LONGVARBINARY);
$sth->execute;
my ($text_back, $bin_back) = $dbh->selectrow_array("SELECT t, b FROM big");
utf8::decode($text_back) unless $wide;
show('pieces', length($text_back), $text_back eq $big_text ? 'same' : 'differs',
     length($bin_back), $bin_back eq $big_bin ? 'same' : 'differs');

# Transactions.
$dbh->{AutoCommit} = 0;
$dbh->do("DELETE FROM people WHERE id = 1");
$dbh->rollback;
show('rollback', $dbh->selectrow_array("SELECT COUNT(*) FROM people"));
show('update', $dbh->do("UPDATE people SET score = 0 WHERE id = 3"));
show('update', $dbh->do("UPDATE people SET score = 0 WHERE id = 99"));
$dbh->commit;
$dbh->{AutoCommit} = 1;
$dbh->begin_work;
$dbh->do("DELETE FROM people WHERE id = 3");
$dbh->rollback;
show('commit', $dbh->selectrow_array("SELECT score FROM people WHERE id = 3"), $dbh->{AutoCommit});

# Errors: the SQLSTATE and the server's message.
for my $sql ("SELECT * FROM missing_table", "INSERT INTO people (id) VALUES (1)", "SELEC 1") {
  eval { $dbh->do($sql) };
  show('error', $DBI::state, $DBI::err, $DBI::errstr);
  show('raised', $@ =~ /^DBD::ODBC::db do failed: .*\(SQL-$DBI::state\)/ ? 'yes' : "no: $@");
}
eval { $dbh->selectrow_array("SELECT ?, ?", undef, 1) };
show('too few', $@ =~ /called with 1 bind variables when 2 are needed/ ? 'refused' : "not refused: $@");

# The key of the last insert: DBD::ODBC offers none, the server does.
$dbh->do("CREATE TABLE counted (n INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(5))");
$dbh->do("INSERT INTO counted (v) VALUES (?)", undef, $_) for qw(a b);
show('last id', scalar($dbh->last_insert_id(undef, undef, 'counted', 'n')),
     $dbh->selectrow_array("SELECT LAST_INSERT_ID()"));
my @status;
my $tuples = $dbh->prepare("INSERT INTO counted (v) VALUES (?)")
    ->execute_array({ArrayTupleStatus => \@status}, ['c', undef, 'é']);
show('array', $tuples, \@status, $dbh->selectcol_arrayref("SELECT v FROM counted ORDER BY n"));

# A procedure's OUT and INOUT parameters, and one with two results.
$dbh->do("CREATE PROCEDURE twice (IN a INT, OUT b INT, INOUT c VARCHAR(20)) "
         . "BEGIN SET b = a * 2; SET c = CONCAT(c, '!'); END");
$sth = $dbh->prepare("{CALL twice(?, ?, ?)}");
my ($doubled, $shout) = (undef, 'hé');
$sth->bind_param(1, 21);
$sth->bind_param_inout(2, \$doubled, 20, {TYPE => SQL_INTEGER});
$sth->bind_param_inout(3, \$shout, 20);
$sth->execute;
# The wide form hands an output text back as the UTF-16 bytes the driver
# wrote.
$shout = Encode::decode('UTF-16LE', $shout) if $wide;
show('out', $doubled, $shout);
$dbh->do("CREATE PROCEDURE two_results () BEGIN SELECT 1 AS a; SELECT 'x' AS b, 2 AS c; END");
$sth = $dbh->prepare("CALL two_results()");
$sth->execute;
do {
  my @names = @{$sth->{NAME}};  # the next result's replace them at the end of this one
  show('result', \@names, $sth->fetchall_arrayref);
} while ($sth->{odbc_more_results});

# The catalog.
show('tables', $dbh->table_info(undef, undef, 'people', 'TABLE')->fetchall_arrayref);
show('tables', [sort map { $_->[2] } @{$dbh->table_info(undef, undef, '%', 'TABLE')->fetchall_arrayref}]);
# A table's comment longer than a name, under a pattern with no type list.
my $remark = join('', map { chr(ord('a') + $_ % 26) } 1 .. 300);
$dbh->do("CREATE TABLE remarked (id INT) COMMENT='$remark'");
show('remarks', map { [$_->[2], length($_->[4]), $_->[4] eq $remark ? 'whole' : 'cut'] }
     @{$dbh->table_info(undef, undef, 'remark%', undef)->fetchall_arrayref});
for my $c (@{$dbh->column_info(undef, undef, 'people', '%')->fetchall_arrayref({})}) {
  show('column', @$c{qw(ORDINAL_POSITION COLUMN_NAME DATA_TYPE TYPE_NAME COLUMN_SIZE NULLABLE IS_NULLABLE)});
}
# A default longer than a name.
$dbh->do("CREATE TABLE defaults (v VARCHAR(300) DEFAULT '" . ('d' x 100) . "')");
show('default', map { length($_->{COLUMN_DEF}) }
     @{$dbh->column_info(undef, undef, 'defaults', '%')->fetchall_arrayref({})});
show('key', [map { [@$_{qw(TABLE_NAME COLUMN_NAME KEY_SEQ PK_NAME)}] }
             @{$dbh->primary_key_info(undef, undef, 'people')->fetchall_arrayref({})}]);
show('key', [$dbh->primary_key(undef, undef, 'counted')]);
show('info', map { $dbh->get_info($_) } 2, 17, 18, 29, 41, 77);
my @names = map { $_->{TYPE_NAME} } $dbh->type_info(SQL_ALL_TYPES);
show('types', scalar(@names), scalar(grep { /\0/ } @names),
     (sort { length($b) <=> length($a) } @names)[0]);
show('varchar', $dbh->type_info(SQL_VARCHAR)->{TYPE_NAME});
show('quote', $dbh->quote_identifier('we`ird'));
$dbh->disconnect;

# A connection string naming the driver and the server.
$dbh = DBI->connect("dbi:ODBC:$connection_string", undef, undef, {RaiseError => 1, PrintError => 0});
show('string', $dbh->selectrow_array("SELECT COUNT(*) FROM people"), $dbh->get_info(2) // '');
$dbh->disconnect;
eval { DBI->connect("dbi:ODBC:$connection_string;UID=nobody;PWD=wrong", undef, undef,
                    {RaiseError => 1, PrintError => 0}) };
show('login', $DBI::state, $DBI::errstr);
show('done');
