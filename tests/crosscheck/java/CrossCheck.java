// Cross-check of the Oracle test server with the vendor's JDBC thin driver,
// run as a black box. Usage: java -cp ojdbc.jar:. CrossCheck <server> [DB_VERSION]
// Prints one line per check and closes with "N passed, N failed".
import java.io.BufferedReader;
import java.io.File;
import java.math.BigDecimal;
import java.nio.file.Files;
import java.sql.Blob;
import java.sql.Clob;
import java.sql.SQLWarning;
import java.time.Instant;
import java.util.Arrays;
import java.util.TimeZone;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.Statement;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class CrossCheck {
    static String server;
    static String dbVersion;
    static Path scenarios;
    static int passed = 0;
    static int failed = 0;

    // ALL_TYPES as the 11.2 driver's getString gives it: no leading zero in
    // -.01, DATE with ".0", and a negative offset's minutes printed as
    // "0-30" (its own formatting of -03:30).
    static boolean driver11 = false;
    static final List<String> TYPES_ROWS_DRIVER11 = List.of(
            "123.45|-.01|1.5|-2.25|héllo wörld|ünï 中文|ab   |x  |2024-03-15 05:07:09.0|"
                    + "2024-03-15 05:07:09.123456789|2024-03-15 05:07:09.5 -3:0-30|1-6|1 2:3:4.5|DEADBEEF|"
                    + "AAAR3sAAEAAAACXAAA",
            "100000000000000000000|0|-0.5|1.0E300|null|null|abcde|xyz|1999-12-31 23:59:59.0|"
                    + "2000-01-01 00:00:00.0|2024-03-15 05:07:09.0 +8:00|-2-3|-3 4:5:6.000001|00|"
                    + "AAAAAAAAAAAAAAAAAB",
            "null|null|null|null|null|null|null|null|null|null|null|null|null|null|null");

    interface Check {
        void run() throws Exception;
    }

    // A test server on a free loopback port; stopped (and its exit checked) on close.
    static final class Server implements AutoCloseable {
        final Process process;
        final int port;
        final int tlsPort;  // with --tls-port in `extra`

        Server(String scenario, String... extra) throws Exception {
            List<String> args = new ArrayList<>(List.of(server, "--port", "0", "--scenario",
                    scenarios.resolve(scenario).toString()));
            if (!dbVersion.isEmpty()) {
                args.add("--db-version");
                args.add(dbVersion);
            }
            args.addAll(List.of(extra));
            process = new ProcessBuilder(args).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String line = out.readLine();
            Matcher m = Pattern.compile("listening on 127\\.0\\.0\\.1:(\\d+)").matcher(line == null ? "" : line);
            if (!m.matches()) {
                process.destroyForcibly();
                throw new IllegalStateException("server did not start: " + line);
            }
            port = Integer.parseInt(m.group(1));
            if (List.of(extra).contains("--tls-port")) {
                String tlsLine = out.readLine();
                Matcher t = Pattern.compile("tls listening on 127\\.0\\.0\\.1:(\\d+)").matcher(tlsLine == null ? "" : tlsLine);
                if (!t.matches()) {
                    process.destroyForcibly();
                    throw new IllegalStateException("no TLS listener: " + tlsLine);
                }
                tlsPort = Integer.parseInt(t.group(1));
            } else {
                tlsPort = 0;
            }
        }

        Connection connect(String user, String password, String service) throws SQLException {
            Properties p = new Properties();
            p.setProperty("user", user);
            p.setProperty("password", password);
            p.setProperty("oracle.jdbc.ReadTimeout", "10000");
            return DriverManager.getConnection("jdbc:oracle:thin:@//127.0.0.1:" + port + "/" + service, p);
        }

        Connection connect() throws SQLException {
            return connect("scott", "tiger", "cross");
        }

        @Override
        public void close() throws Exception {
            process.destroy();
            int code = process.waitFor();
            if (code != 0) throw new IllegalStateException("server exited with " + code);
        }
    }

    static void check(String name, Check c) {
        try {
            c.run();
            passed++;
            System.out.println("ok - " + name);
        } catch (Throwable e) {
            failed++;
            System.out.println("not ok - " + name + ": " + e);
        }
    }

    static void expectError(String code, Check c) {
        try {
            c.run();
        } catch (SQLException e) {
            if (e.getMessage() != null && e.getMessage().startsWith(code)) return;
            throw new AssertionError("expected " + code + ", got: " + e.getMessage());
        } catch (Exception e) {
            throw new AssertionError("expected " + code + ", got: " + e);
        }
        throw new AssertionError("expected " + code + ", got no error");
    }

    static void expect(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    // ---------------------------------------------------------------------
    // Values and scenarios: what the Node.js and Python checks cover, read
    // the way JDBC reads it. Expected values are written out by hand from the
    // scenario texts. Where the driver behaves in its own way, the check says
    // so and asserts the driver's own result or error.

    static String release() {
        return dbVersion.isEmpty() ? "19.3.0.0.0" : dbVersion;
    }

    static boolean modernRelease() {
        String[] p = (dbVersion.isEmpty() ? "23.4" : dbVersion).split("\\.");
        int major = Integer.parseInt(p[0]);
        return major > 23 || (major == 23 && Integer.parseInt(p[1]) >= 4);
    }

    static Connection connectTo(Server s, String service, Properties extra) throws SQLException {
        Properties p = new Properties();
        p.setProperty("user", "scott");
        p.setProperty("password", "tiger");
        p.setProperty("oracle.jdbc.ReadTimeout", "10000");
        p.putAll(extra);
        return DriverManager.getConnection("jdbc:oracle:thin:@//127.0.0.1:" + s.port + "/" + service, p);
    }

    static List<String> column(Connection c, String sql) throws SQLException {
        List<String> values = new ArrayList<>();
        try (Statement st = c.createStatement(); ResultSet rs = st.executeQuery(sql)) {
            while (rs.next()) values.add(rs.getString(1));
        }
        return values;
    }

    static int countRows(Connection c, String sql) throws SQLException {
        try (Statement st = c.createStatement()) {
            st.setFetchSize(1000);
            try (ResultSet rs = st.executeQuery(sql)) {
                int n = 0;
                while (rs.next()) n++;
                return n;
            }
        }
    }

    static void expectErrorCode(int code, Check c) {
        try {
            c.run();
        } catch (SQLException e) {
            if (e.getErrorCode() == code) return;
            throw new AssertionError("expected error " + code + ", got " + e.getErrorCode() + ": " + e.getMessage());
        } catch (Exception e) {
            throw new AssertionError("expected error " + code + ", got: " + e);
        }
        throw new AssertionError("expected error " + code + ", got no error");
    }

    static final String LONG_CLOB = "Ωmega-".repeat(60);

    // Each hostile reply and what the driver makes of it (a pattern of
    // "ORA-code message", "rows [...]" or an exception that escapes the
    // driver). Its own ways: it takes up the SDU of 16 and loses the
    // connection over it (ORA-03113), does not check the TDU, and fails with
    // a BufferUnderflowException (no SQLException) on short control packets.
    static final String[][] HOSTILE_REPLIES = {
        {"acceptSdu", "ORA-3113 (?s).*"}, {"acceptTdu", "rows \\[1\\]"},
        {"protocolReply", "ORA-17401 (?s).*"}, {"dataTypesReply", "ORA-17401 (?s).*"},
        {"markerType", "ORA-17905 (?s).*"}, {"controlLength", "java.nio.BufferUnderflowException(?s).*"},
        {"controlErrorLength", "java.nio.BufferUnderflowException(?s).*"}, {"notificationLength", "ORA-3113 (?s).*"},
        {"controlCommand", "ORA-3113 (?s).*"}, {"packetType", "ORA-17401 (?s).*"}, {"piggybackKind", "ORA-17401 (?s).*"},
    };

    static void valueChecks() {
        // The session time zone is the JVM's: UTC unless a check says otherwise.
        TimeZone.setDefault(TimeZone.getTimeZone("UTC"));
        check("fetches every column type of ALL_TYPES", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT * FROM ALL_TYPES")) {
                ResultSetMetaData md = rs.getMetaData();
                List<String> types = new ArrayList<>();
                for (int i = 1; i <= md.getColumnCount(); i++) types.add(md.getColumnTypeName(i));
                expect(types.equals(List.of("NUMBER", "NUMBER", "BINARY_FLOAT", "BINARY_DOUBLE", "VARCHAR2",
                        "NVARCHAR2", "CHAR", "NCHAR", "DATE", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE",
                        "TIMESTAMP WITH LOCAL TIME ZONE", "INTERVALYM", "INTERVALDS", "RAW", "LONG", "LONG RAW",
                        "ROWID", "ROWID", "BOOLEAN")), "types: " + types);  // the driver names UROWID "ROWID" too
                List<String> rows = new ArrayList<>();
                while (rs.next()) {
                    // The driver streams LONG and LONG RAW values: they are read
                    // first, since the DBTIMEZONE query the driver makes for the
                    // first TIMESTAMP WITH LOCAL TIME ZONE value closes the stream
                    // (ORA-17027), as it would against any server.
                    String longText = rs.getString(16);
                    String longRaw = rs.getString(17);
                    StringBuilder row = new StringBuilder();
                    for (int i = 1; i <= 15; i++) row.append(rs.getString(i)).append('|');
                    row.append(longText).append('|').append(longRaw).append('|').append(rs.getString(18)).append('|');
                    // UROWID and BOOLEAN through getObject: the driver shows a rowid
                    // whose data object number is 0 in the restricted (Oracle 7)
                    // form, and getString gives "false" for a NULL BOOLEAN.
                    row.append(rs.getObject(19)).append('|').append(rs.getObject(20));
                    rows.add(row.toString());
                }
                expect(rows.equals(List.of(
                        "123.45|-0.01|1.5|-2.25|héllo wörld|ünï 中文|ab   |x  |2024-03-15 05:07:09|"
                                + "2024-03-15 05:07:09.123456789|2024-03-15 05:07:09.5 -3:30|2024-03-15 10:00:00.0 UTC|"
                                + "1-6|1 2:3:4.5|DEADBEEF|long text ✓|0102FF|AAAR3sAAEAAAACXAAA|AAAR3sAAEAAAACXAAB|true",
                        "100000000000000000000|0|-0.5|1.0E300|null|null|abcde|xyz|1999-12-31 23:59:59|"
                                + "2000-01-01 00:00:00.0|2024-03-15 05:07:09.0 +8:00|1970-01-01 00:00:00.0 UTC|"
                                + "-2-3|-3 4:5:6.000001|00|null|null|AAAAAAAAAAAAAAAAAB|00000000.0002.0000|false",
                        "null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|"
                                + "null|null")), "rows: " + rows);
            }
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT * FROM ALL_TYPES")) {
                rs.next();
                rs.next();
                rs.next();
                expect(rs.getObject(20) == null && rs.wasNull() && !rs.getBoolean(20) && rs.wasNull(),
                        "a NULL BOOLEAN is null for getObject and wasNull");
                expect("false".equals(rs.getString(20)), "the driver's getString of a NULL BOOLEAN");
            }
        });
        check("reads CLOB, NCLOB and BLOB contents", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT C, NC, B FROM LOBS")) {
                List<String> rows = new ArrayList<>();
                Clob kept = null;
                expect(rs.getMetaData().getColumnTypeName(2).equals("NCLOB"), "NC: " + rs.getMetaData().getColumnTypeName(2));
                while (rs.next()) {
                    Clob clob = rs.getClob(1);
                    Clob nclob = rs.getClob(2);
                    Blob blob = rs.getBlob(3);
                    if (rows.size() == 1) kept = clob;
                    rows.add((clob == null ? "null" : clob.getSubString(1, (int) clob.length())) + "|"
                            + (nclob == null ? "null" : nclob.getSubString(1, (int) nclob.length())) + "|"
                            + (blob == null ? "null" : Arrays.toString(blob.getBytes(1, (int) blob.length()))));
                }
                expect(rows.equals(List.of("clob ✓ content|nclob ✓|[-54, -2, -70, -66]",
                        LONG_CLOB + "|" + "ü".repeat(300) + "|" + Arrays.toString(new byte[1000]),
                        "null|null|null")), "rows: " + rows);
                expect(kept.length() == 360 && kept.getSubString(7, 6).equals("Ωmega-"), "a piece of the CLOB");
            }
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT C, NC, B FROM LOBS")) {
                rs.next();
                expect("clob ✓ content".equals(rs.getString(1)) && "nclob ✓".equals(rs.getString(2))
                        && Arrays.equals(rs.getBytes(3), new byte[] {(byte) 0xca, (byte) 0xfe, (byte) 0xba, (byte) 0xbe}),
                        "getString and getBytes of LOB columns");
            }
            // 84 000 bytes of UTF-8, in chunks that split characters.
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT C FROM BIG_LOBS")) {
                rs.next();
                Clob clob = rs.getClob(1);
                String big = "Ωmega-".repeat(12000);
                expect(clob.length() == big.length() && clob.getSubString(1, big.length()).equals(big),
                        "a CLOB larger than 64 KiB: " + clob.length() + " characters");
            }
        });
        check("generated rows, statement errors, built-in queries", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement()) {
                st.setFetchSize(97);
                try (ResultSet rs = st.executeQuery("SELECT ID FROM GEN")) {
                    String last = null;
                    while (rs.next()) last = rs.getBigDecimal(1) + "|" + rs.getString(2) + "|" + rs.getTimestamp(3);
                    // Row 1000: sequence 1000, "row-1000", 2024-01-01 plus 999 hours.
                    expect("1000|row-1000|2024-02-11 15:00:00.0".equals(last), "last row: " + last);
                }
                expectErrorCode(942, () -> st.executeQuery("SELECT ID, NAME FROM ERRS").close());
                expectErrorCode(900, () -> st.executeQuery("SELECT NOTHING FROM NOWHERE").close());
                expectErrorCode(911, () -> st.executeQuery("SELECT * FROM ALL_TYPES;").close());
                long before = System.currentTimeMillis();
                try (ResultSet rs = st.executeQuery("SELECT SYSTIMESTAMP FROM DUAL")) {
                    rs.next();
                    long value = rs.getTimestamp(1).getTime();
                    expect(Math.abs(value - before) < 5000, "SYSTIMESTAMP is not now: " + rs.getString(1));
                }
                List<String> nls = new ArrayList<>();
                try (ResultSet rs = st.executeQuery("SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS")) {
                    while (rs.next()) {
                        if (rs.getString(1).equals("NLS_LANGUAGE") || rs.getString(1).equals("NLS_TERRITORY")) {
                            nls.add(rs.getString(1) + "=" + rs.getString(2));
                        }
                    }
                }
                expect(nls.equals(List.of("NLS_LANGUAGE=AMERICAN", "NLS_TERRITORY=AMERICA")), "NLS: " + nls);
            }
        });
        check("login failures, the 11g verifier, listener redirects and refusals, SIDs", () -> {
            try (Server s = new Server("basic.json")) {
                expectError("ORA-01017", () -> s.connect("nobody", "x", "cross").close());
                s.connect("old", "Old11g", "cross").close();
                expectError("ORA-01017", () -> s.connect("old", "old11g", "cross").close());
                try (Connection c = s.connect("scott", "tiger", "moved")) {
                    expect(column(c, "SELECT ID, NAME, HIRED FROM EMP").equals(List.of("1", "2", "-123.45")), "redirected");
                }
                expectErrorCode(12514, () -> s.connect("scott", "tiger", "gone").close());
                expectErrorCode(12519, () -> s.connect("scott", "tiger", "busy").close());
                Properties p = new Properties();
                p.setProperty("user", "scott");
                p.setProperty("password", "tiger");
                DriverManager.getConnection("jdbc:oracle:thin:@127.0.0.1:" + s.port + ":orcl", p).close();
                expectErrorCode(12505, () -> DriverManager.getConnection("jdbc:oracle:thin:@127.0.0.1:" + s.port + ":NOPE", p).close());
            }
        });
        check("the database zone: DBTIMEZONE and TIMESTAMP WITH LOCAL TIME ZONE in the session zone", () -> {
            // JDBC documents TIMESTAMP WITH LOCAL TIME ZONE values as read in the
            // session time zone (here the JVM's): the server sends them in the
            // database zone, and the driver converts them with DBTIMEZONE.
            try (Server s = new Server("fidelity.json"); Connection c = s.connect("scott", "tiger", "svc")) {
                expect(column(c, "SELECT DBTIMEZONE FROM DUAL").equals(List.of("+05:00")), "DBTIMEZONE");
                // 10:00 and 00:30 at +05:00, in UTC.
                expect(column(c, "SELECT LTZ FROM ZONES").equals(List.of("2024-03-15 05:00:00.0 UTC",
                        "2024-06-30 19:30:00.0 UTC")), "in UTC");
            }
            TimeZone.setDefault(TimeZone.getTimeZone("Asia/Tokyo"));
            try (Server s = new Server("fidelity.json"); Connection c = s.connect("scott", "tiger", "svc");
                 Statement st = c.createStatement(); ResultSet rs = st.executeQuery("SELECT LTZ FROM ZONES")) {
                List<String> values = new ArrayList<>();
                while (rs.next()) values.add(rs.getString(1) + "=" + rs.getTimestamp(1).toInstant());
                // The same instants, shown at +09:00.
                expect(values.equals(List.of("2024-03-15 14:00:00.0 Asia/Tokyo=2024-03-15T05:00:00Z",
                        "2024-07-01 04:30:00.0 Asia/Tokyo=2024-06-30T19:30:00Z")), "in Tokyo: " + values);
            } finally {
                TimeZone.setDefault(TimeZone.getTimeZone("UTC"));
            }
            // Without TZ_EX (the driver asks DBTIMEZONE anyway), and a region zone.
            try (Server s = new Server("zone_fallback.json"); Connection c = s.connect("scott", "tiger", "svc")) {
                expect(column(c, "SELECT LTZ FROM ZONES").equals(List.of("2024-03-15 13:30:00.0 UTC")), "at -03:30");
            }
            try (Server s = new Server("zone_region.json"); Connection c = s.connect("scott", "tiger", "svc")) {
                // Europe/Berlin is at +01:00 on 15 March.
                expect(column(c, "SELECT LTZ FROM ZONES").equals(List.of("2024-03-15 09:00:00.0 UTC")), "Europe/Berlin");
            }
        });
        check("result sets closed early, server piggybacks, warnings, control packets", () -> {
            try (Server s = new Server("fidelity.json"); Connection c = s.connect("scott", "tiger", "svc");
                 Statement st = c.createStatement()) {
                for (int i = 0; i < 3; i++) {
                    st.setFetchSize(10);
                    try (ResultSet rs = st.executeQuery("SELECT N FROM MANY")) {
                        List<Integer> first = new ArrayList<>();
                        for (int k = 0; k < 3 && rs.next(); k++) first.add(rs.getInt(1));
                        expect(first.equals(List.of(1, 2, 3)), "first rows: " + first);
                    }
                }
                expect(column(c, "SELECT N FROM PIGGY").equals(List.of("1", "2")), "piggybacks");
                // The driver takes the row count; it does not surface the
                // warning message as an SQLWarning.
                expect(st.executeUpdate("UPDATE WARNED SET N = 1") == 2, "row count");
                expect(column(c, "SELECT N FROM NOTICE").equals(List.of("7")), "after a notice");
            }
            try (Server s = new Server("fidelity.json")) {
                // The session killed (ORA-00028) in a control packet: the driver's
                // ORA-18957 carries error number 28, and the connection is gone.
                Connection c = s.connect("scott", "tiger", "svc");
                expectErrorCode(28, () -> column(c, "SELECT N FROM KILLED"));
                closeQuietly(c);
            }
        });
        check("faults: a dropped connection, a malformed reply, a slow server, a required encryption", () -> {
            try (Server s = new Server("faults.json")) {
                Connection c = s.connect("scott", "tiger", "svc");
                int[] fetched = {0};
                expectErrorCode(3113, () -> {
                    Statement st = c.createStatement();
                    st.setFetchSize(50);
                    ResultSet rs = st.executeQuery("SELECT N FROM DROPPED");
                    while (rs.next()) fetched[0]++;
                });
                expect(fetched[0] == 150, "rows before the drop: " + fetched[0]);
                closeQuietly(c);
                // An unknown message type: the driver's protocol violation.
                Connection d = s.connect("scott", "tiger", "svc");
                expectErrorCode(17401, () -> column(d, "SELECT N FROM MALFORMED"));
                closeQuietly(d);
            }
            try (Server s = new Server("slow.json")) {
                // Every reply waits 300 ms: a read timeout of 100 ms ends the
                // call with the driver's own error; without it the rows arrive.
                try (Connection c = s.connect("scott", "tiger", "svc")) {
                    expect(column(c, "SELECT N FROM T").equals(List.of("1", "2")), "slow rows");
                    // Statement.cancel 100 ms into the call: the server ends the call
                    // before it reads the break (its rows, or ORA-01013 should the
                    // break win), answers the break with a break, the driver's reset
                    // with a reset; the connection then goes on.
                    try (Statement st = c.createStatement()) {
                        Thread canceller = new Thread(() -> {
                            try {
                                Thread.sleep(100);
                                st.cancel();
                            } catch (Exception e) {
                                throw new RuntimeException(e);
                            }
                        });
                        canceller.start();
                        List<String> rows = new ArrayList<>();
                        try (ResultSet rs = st.executeQuery("SELECT N FROM T")) {
                            while (rs.next()) rows.add(rs.getString(1));
                        } catch (SQLException e) {
                            expect(e.getErrorCode() == 1013, "cancelled call: " + e.getMessage());
                            rows = List.of("1", "2");
                        }
                        canceller.join();
                        expect(rows.equals(List.of("1", "2")), "cancelled call rows: " + rows);
                        List<String> next = new ArrayList<>();
                        try (ResultSet rs = st.executeQuery("SELECT N FROM T")) {
                            while (rs.next()) next.add(rs.getString(1));
                        }
                        expect(next.equals(List.of("1", "2")), "rows after the cancel: " + next);
                    }
                }
                Properties shortTimeout = new Properties();
                shortTimeout.setProperty("oracle.jdbc.ReadTimeout", "100");
                expectErrorCode(17002, () -> connectTo(s, "svc", shortTimeout).close());  // "Socket read timed out"
            }
            try (Server s = new Server("encrypted.json")) {
                expectErrorCode(12660, () -> s.connect("scott", "tiger", "svc").close());
            }
        });
        // Hostile replies (the fault "hostile"), each from a server of its
        // own: the driver fails with an error of its own, within the read
        // timeout (not ORA-17002: it does not wait for more). Driver behaviour
        // asserted as such where it differs from the thin drivers.
        check("hostile replies are refused with an error", () -> {
            Path dir = Files.createTempDirectory("dw-crosscheck-jdbc-hostile-");
            try {
                for (String[] c : HOSTILE_REPLIES) {
                    Path scenario = dir.resolve(c[0] + ".json");
                    Files.writeString(scenario, "{\"users\": [{\"name\": \"scott\", \"password\": \"tiger\"}],"
                            + " \"statements\": {\"SELECT N FROM T\": {\"columns\": [{\"name\": \"N\","
                            + " \"type\": \"NUMBER\"}], \"rows\": [[\"1\"]]}}, \"faults\": {\"hostile\": \""
                            + c[0] + "\"}}");
                    try (Server s = new Server(scenario.toString())) {
                        String got;
                        try (Connection conn = s.connect("scott", "tiger", "svc")) {
                            got = "rows " + column(conn, "SELECT N FROM T");
                        } catch (SQLException e) {
                            got = "ORA-" + e.getErrorCode() + " " + e.getMessage();
                        } catch (RuntimeException e) {
                            got = e.getClass().getName() + " " + e.getMessage();
                        }
                        expect(got.matches(c[1]), c[0] + ": " + got);
                    }
                }
            } finally {
                try (var files = Files.walk(dir)) {
                    files.sorted(java.util.Comparator.reverseOrder()).forEach(f -> f.toFile().delete());
                }
            }
        });
        check("logs in and queries over TLS", () -> {
            Path dir = Files.createTempDirectory("dw-crosscheck-jdbc-tls-");
            try {
                String key = dir.resolve("key.pem").toString();
                String cert = dir.resolve("cert.pem").toString();
                String store = dir.resolve("trust.p12").toString();
                run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                        "-keyout", key, "-out", cert);
                run("keytool", "-importcert", "-noprompt", "-alias", "server", "-file", cert, "-keystore", store,
                        "-storetype", "PKCS12", "-storepass", "changeit");
                Properties tls = new Properties();
                tls.setProperty("user", "scott");
                tls.setProperty("password", "tiger");
                tls.setProperty("javax.net.ssl.trustStore", store);
                tls.setProperty("javax.net.ssl.trustStoreType", "PKCS12");
                tls.setProperty("javax.net.ssl.trustStorePassword", "changeit");
                tls.setProperty("oracle.net.ssl_server_dn_match", "false");
                try (Server s = new Server("basic.json", "--tls-port", "0", "--cert", cert, "--key", key);
                     Connection c = DriverManager.getConnection("jdbc:oracle:thin:@tcps://127.0.0.1:" + s.tlsPort + "/cross", tls)) {
                    expect(column(c, "SELECT ID, NAME, HIRED FROM EMP").equals(List.of("1", "2", "-123.45")), "over TLS");
                }
            } finally {
                try (var paths = Files.walk(dir)) {
                    paths.sorted(java.util.Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
                }
            }
        });
        if (modernRelease()) {
            check("a 23ai server: BOOLEAN, CLOB, VECTOR, JSON, BFILE", () -> {
                try (Server s = new Server("modern.json"); Connection c = s.connect("scott", "tiger", "free");
                     Statement st = c.createStatement()) {
                    expect(c.getMetaData().getDatabaseProductVersion().equals(
                            "Oracle Database " + (dbVersion.isEmpty() ? "23.4.0.24.5" : dbVersion) + " - Production"),
                            "version");
                    List<String> rows = new ArrayList<>();
                    try (ResultSet rs = st.executeQuery("SELECT ID, FLAG, NOTE FROM MODERN")) {
                        while (rs.next()) rows.add(rs.getInt(1) + "|" + rs.getObject(2) + "|" + rs.getString(3));
                    }
                    expect(rows.equals(List.of("1|true|first ✓", "2|null|null")), "rows: " + rows);
                    // Vectors in a query without LOB columns, as the driver writes them out.
                    List<String> vectors = new ArrayList<>();
                    try (ResultSet rs = st.executeQuery("SELECT ID, V64, V32, V8 FROM MODERN")) {
                        while (rs.next()) {
                            vectors.add(rs.getInt(1) + "|" + rs.getString(2) + "|" + rs.getString(3) + "|" + rs.getString(4));
                        }
                    }
                    expect(vectors.equals(List.of("1|[1.5E+000,-2.0E+000,3.25E+000]|[5.0E-001,4.0E+000]|[-128,0,127]",
                            "2|null|null|null")), "vectors: " + vectors);
                    // Vectors beside a CLOB: the driver then defines the columns and reads
                    // the CLOB's length, chunk size and locator in the defined form.
                    List<String> mixed = new ArrayList<>();
                    try (ResultSet rs = st.executeQuery("SELECT ID, FLAG, V64, V32, V8, NOTE FROM MODERN")) {
                        while (rs.next()) {
                            Clob note = rs.getClob(6);
                            mixed.add(rs.getInt(1) + "|" + rs.getString(3) + "|" + rs.getString(5) + "|"
                                    + (note == null ? "null" : note.length() + ":" + note.getSubString(1, (int) note.length())));
                        }
                    }
                    expect(mixed.equals(List.of("1|[1.5E+000,-2.0E+000,3.25E+000]|[-128,0,127]|7:first ✓",
                            "2|null|null|null")), "vectors and a CLOB: " + mixed);
                    // JSON values as the driver writes them out.
                    List<String> docs = column(c, "SELECT DOC FROM DOCS");
                    expect(docs.size() == 5 && docs.get(1).equals("[1,\"two\",false]") && docs.get(2).equals("\"just a string\"")
                            && docs.get(3).equals("42") && docs.get(4) == null, "docs: " + docs);
                    try (ResultSet rs = st.executeQuery("SELECT F FROM FILES")) {
                        rs.next();
                        oracle.jdbc.OracleBfile file = rs.getObject(1, oracle.jdbc.OracleBfile.class);
                        file.openFile();
                        expect(new String(file.getBytes(1, 5), StandardCharsets.UTF_8).equals("Hello"), "BFILE");
                        file.closeFile();
                    }
                }
            });
        }
        check("the demo scenario", () -> {
            Path demo = scenarios.resolve("../../../demo/scenario.json").normalize();
            try (Server s = new Server(demo.toString());
                 Connection c = s.connect("demo", "demo", "demo"); Statement st = c.createStatement()) {
                expect(countRows(c, "SELECT ID, NAME, AMOUNT, CREATED FROM ORDERS") == 5000, "orders");
                expect(countRows(c, "SELECT ID, SENSOR, READING, TAKEN_AT FROM MEASUREMENTS") == 100000, "measurements");
                expect(countRows(c, "SELECT ORDER_ID, CUSTOMER, ORDER_TS, STATUS, TOTAL, NOTE FROM ORDER_EVENTS") == 3, "events");
                expectErrorCode(942, () -> st.executeQuery("SELECT * FROM NO_SUCH_TABLE").close());
                expect(column(c, "SELECT DBTIMEZONE FROM DUAL").equals(List.of("+00:00")), "DBTIMEZONE");
            }
        });
    }

    // ---------------------------------------------------------------------
    // Network: a query of about 100 KB goes out in many packets of the
    // session data unit, against a server with network compression switched
    // on (network.json), once plain and once with the driver's
    // oracle.net.networkCompression=on; the server's packet trace shows
    // whether its replies went compressed (data flag 0x0400).
    static void networkChecks() {
        check("network: a query over many packets, with and without network compression", () -> {
            StringBuilder sql = new StringBuilder("SELECT N");
            for (int i = 0; sql.length() < 100000; i++) sql.append(", N AS A").append(i).append("X".repeat(60));
            sql.append(" FROM T");
            String statement = "\"" + sql + "\": {\"columns\": [{\"name\": \"N\", \"type\": \"NUMBER\"}], "
                    + "\"rows\": [[\"7\"], [\"8\"]]}, ";
            String base = Files.readString(scenarios.resolve("network.json"));
            Path dir = Files.createTempDirectory("dw-crosscheck-network-");
            try {
                Path file = dir.resolve("network.json");
                Files.writeString(file, base.replaceFirst("\"statements\": \\{", "\"statements\": {" + statement));
                for (String compression : List.of("off", "on")) {
                    Path trace = Files.createDirectory(dir.resolve("trace-" + compression));
                    Properties p = new Properties();
                    p.setProperty("oracle.net.networkCompression", compression);
                    try (Server s = new Server(file.toString(), "--trace", trace.toString());
                         Connection c = connectTo(s, "svc", p); Statement st = c.createStatement()) {
                        expect(column(c, sql.toString()).equals(List.of("7", "8")), "long query rows");
                        expect(countRows(c, "SELECT T FROM WIDE") == 2000, "wide rows");
                    }
                    // Against 11.2 (no large SDU, no compression field) nothing is compressed.
                    boolean expected = compression.equals("on") && !release().startsWith("11.");
                    expect(sentCompressed(trace) == expected, "compressed replies with " + compression);
                }
            } finally {
                try (var paths = Files.walk(dir)) {
                    paths.sorted(java.util.Comparator.reverseOrder()).forEach(f -> f.toFile().delete());
                }
            }
        });
    }

    // Whether the server's trace in `dir` holds a data packet it sent with the compressed flag.
    static boolean sentCompressed(Path dir) throws Exception {
        try (var files = Files.list(dir)) {
            for (Path f : (Iterable<Path>) files::iterator) {
                List<String> lines = Files.readAllLines(f);
                for (int i = 0; i + 1 < lines.size(); i++) {
                    if (!lines.get(i).startsWith("send")) continue;
                    String[] b = lines.get(i + 1).trim().split("\\s+");
                    if (b.length > 10 && b[5].equals("06") && (Integer.parseInt(b[9], 16) & 0x04) != 0) return true;
                }
            }
        }
        return false;
    }
    // End of the network block.
    // ---------------------------------------------------------------------

    // ---------------------------------------------------------------------
    // Login options a real server answers (login_options.json), as this
    // driver asks for them: a proxy login (user[client]), internal_logon,
    // an edition, an expired password changed with oracle.jdbc.newPassword,
    // and the session zone, which the driver takes from the JVM's zone. The
    // server's session identity query shows what each login made of it.
    static final String SESSION_IDENTITY = "SELECT USER, SYS_CONTEXT('USERENV', 'PROXY_USER'), "
            + "SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), SESSIONTIMEZONE FROM DUAL";

    static void loginOptionChecks() {
        check("login options: proxy, privileges, edition, expired password, session zone", () -> {
            try (Server s = new Server("login_options.json")) {
                interface Login {
                    List<String> run(String user, String password, String... options) throws SQLException;
                }
                Login identity = (user, password, options) -> {
                    Properties p = new Properties();
                    p.setProperty("user", user);
                    p.setProperty("password", password);
                    for (int i = 0; i + 1 < options.length; i += 2) p.setProperty(options[i], options[i + 1]);
                    try (Connection c = connectTo(s, "svc", p); Statement st = c.createStatement();
                         ResultSet rs = st.executeQuery(SESSION_IDENTITY)) {
                        rs.next();
                        return Arrays.asList(rs.getString(1), rs.getString(2), rs.getString(3), rs.getString(4));
                    }
                };
                expect(identity.run("scott[hr]", "tiger").subList(0, 3).equals(List.of("HR", "SCOTT", "ORA$BASE")), "proxy");
                expectError("ORA-28150", () -> identity.run("scott[nobody]", "tiger"));
                expect(identity.run("scott", "tiger", "internal_logon", "sysdba").get(0).equals("SYS"), "SYSDBA");
                expectError("ORA-01031", () -> identity.run("scott", "tiger", "internal_logon", "sysoper"));
                expect(identity.run("scott", "tiger", "oracle.jdbc.editionName", "E2").get(2).equals("E2"), "edition");
                expectError("ORA-38802", () -> identity.run("scott", "tiger", "oracle.jdbc.editionName", "NO_SUCH"));
                expectError("ORA-28001", () -> identity.run("expiring", "old"));
                // The 11.2 driver has no oracle.jdbc.newPassword.
                if (!driver11) {
                    expect(identity.run("expiring", "old", "oracle.jdbc.newPassword", "new1").get(0).equals("EXPIRING"),
                           "password changed at login");
                    expect(identity.run("expiring", "new1").get(0).equals("EXPIRING"), "the new password");
                }
                TimeZone saved = TimeZone.getDefault();
                try {
                    TimeZone.setDefault(TimeZone.getTimeZone("Europe/Berlin"));
                    expect(identity.run("scott", "tiger").get(3).equals("Europe/Berlin"), "session zone");
                } finally {
                    TimeZone.setDefault(saved);
                }
            }
        });
    }
    // End of the login options block.
    // ---------------------------------------------------------------------

    static void closeQuietly(Connection c) {
        try {
            c.close();
        } catch (SQLException e) {
            // A connection the server dropped has nothing left to close.
        }
    }

    static void run(String... command) throws Exception {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        if (p.waitFor() != 0) throw new IllegalStateException(String.join(" ", command) + " failed");
    }
    // Bind variables: the server answers SELECT :binds FROM DUAL with the
    // bound values, re-executed with new ones, a long string among them.
    static void bindChecks() {
        check("bind variables echoed: strings, numbers, timestamps, bytes, re-executed", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect();
                 PreparedStatement ps = c.prepareStatement("SELECT :1, :2, :3, :4, :5 FROM DUAL")) {
                List<String> rows = new ArrayList<>();
                ps.setString(1, "héllo ✓");
                ps.setBigDecimal(2, new java.math.BigDecimal("-123.45"));
                ps.setTimestamp(3, java.sql.Timestamp.valueOf("2024-03-15 05:07:09.123"));
                ps.setBytes(4, new byte[] {(byte) 0xCA, (byte) 0xFE});
                ps.setInt(5, 42);
                try (ResultSet rs = ps.executeQuery()) {
                    while (rs.next()) {
                        rows.add(rs.getString(1) + "|" + rs.getBigDecimal(2) + "|" + rs.getTimestamp(3) + "|"
                                + rs.getString(4) + "|" + rs.getInt(5));
                    }
                }
                ps.setString(1, "again");
                ps.setNull(2, java.sql.Types.NUMERIC);
                ps.setNull(3, java.sql.Types.TIMESTAMP);
                ps.setNull(4, java.sql.Types.VARBINARY);
                ps.setInt(5, -7);
                try (ResultSet rs = ps.executeQuery()) {
                    while (rs.next()) {
                        rows.add(rs.getString(1) + "|" + rs.getBigDecimal(2) + "|" + rs.getTimestamp(3) + "|"
                                + rs.getString(4) + "|" + rs.getInt(5));
                    }
                }
                expect(rows.equals(List.of("héllo ✓|-123.45|2024-03-15 05:07:09.123|CAFE|42", "again|null|null|null|-7")),
                       "rows: " + rows);
            }
        });
        check("bind variables echoed: a long string, named binds, a double and a date", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect();
                 PreparedStatement ps = c.prepareStatement("SELECT :a, :b, :c, :a FROM DUAL")) {
                String big = "Ωmega-".repeat(7000);
                ps.setString(1, big);
                ps.setDouble(2, -2.25);
                ps.setDate(3, java.sql.Date.valueOf("2024-03-15"));
                ps.setString(4, "short");
                try (ResultSet rs = ps.executeQuery()) {
                    expect(rs.next(), "a row");
                    ResultSetMetaData md = rs.getMetaData();
                    expect(md.getColumnTypeName(1).equals("LONG") && md.getColumnName(1).equals(":A"),
                           "the long column: " + md.getColumnTypeName(1) + " " + md.getColumnName(1));
                    String first = rs.getString(1);  // a LONG value streams: read once, first
                    expect(big.equals(first), "the long string: " + first.length());
                    String rest = rs.getDouble(2) + "|" + rs.getDate(3) + "|" + rs.getString(4);
                    expect(rest.equals("-2.25|2024-03-15|short"), "values: " + rest);
                    expect(!rs.next(), "one row");
                }
            }
        });
    }
    // Replies to binds beyond rows (binds.json): the out binds of a PL/SQL
    // call and the row counts of a batch.
    static void plsqlAndDmlBindChecks() {
        check("out binds of a PL/SQL call, the row counts of a batch", () -> {
            try (Server s = new Server("binds.json"); Connection c = s.connect()) {
                try (java.sql.CallableStatement cs = c.prepareCall("BEGIN GET_EMP(:id, :name, :hired); END;")) {
                    cs.setInt(1, 1);
                    cs.registerOutParameter(2, java.sql.Types.VARCHAR);
                    cs.registerOutParameter(3, java.sql.Types.TIMESTAMP);
                    cs.execute();
                    String out = cs.getString(2) + "|" + cs.getTimestamp(3);
                    expect(out.equals("Ünïcode ✓|2024-03-15 05:07:09.0"), "out binds: " + out);
                }
                try (PreparedStatement ps = c.prepareStatement("UPDATE EMP SET SAL = :sal WHERE ID = :id")) {
                    for (int i = 1; i <= 3; i++) {
                        ps.setInt(1, i);
                        ps.setInt(2, i);
                        ps.addBatch();
                    }
                    String counts = java.util.Arrays.toString(ps.executeBatch());
                    expect(counts.equals(driver11 ? "[-2, -2, -2]" : "[1, 0, 2]"), "row counts: " + counts);
                }
            }
        });
    }
    // End of the values and scenarios block.
    // ---------------------------------------------------------------------

    public static void main(String[] args) throws Exception {
        server = Paths.get(args[0]).toAbsolutePath().toString();
        dbVersion = args.length > 1 ? args[1] : "";
        scenarios = Paths.get(System.getProperty("scenarios", "scenarios")).toAbsolutePath();

        // A release whose login form this driver cannot use: assert the
        // refusal it meets there (it sends no password, so the server
        // answers a correct one with ORA-01017), and nothing else.
        if (Boolean.getBoolean("expectRefusal")) {
            check("the driver sends no password for this release's login form: ORA-01017", () -> {
                try (Server s = new Server("basic.json")) {
                    expectError("ORA-01017", () -> s.connect().close());
                }
            });
            System.out.println("JDBC thin refused, release " + dbVersion + ": " + passed + " passed, " + failed + " failed");
            System.exit(failed == 0 ? 0 : 1);
        }
        // The 11.2 driver (ojdbc6 11.2.0.4) formats some values its own way.
        driver11 = DriverManager.getDriver("jdbc:oracle:thin:").getMajorVersion() == 11;

        // What this driver does against the server so far: the login (PBKDF2
        // verifier, or the 11g one of the 11.2 profile), the server's login
        // errors, queries of NUMBER, VARCHAR2 and DATE columns, statement
        // errors and DML.
        check("logs in and reads the server's version", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect()) {
                String expected = "Oracle Database " + (dbVersion.isEmpty() ? "19.3.0.0.0" : dbVersion) + " - Production";
                expect(c.getMetaData().getDatabaseProductVersion().equals(expected),
                       "version: " + c.getMetaData().getDatabaseProductVersion());
            }
        });
        check("fetches NUMBER, VARCHAR2 and DATE rows", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect();
                 Statement st = c.createStatement(); ResultSet rs = st.executeQuery("SELECT ID, NAME, HIRED FROM EMP")) {
                ResultSetMetaData md = rs.getMetaData();
                expect(md.getColumnCount() == 3 && md.getColumnName(1).equals("ID") && md.getColumnName(2).equals("NAME")
                        && md.getColumnName(3).equals("HIRED"), "column names");
                List<String> rows = new ArrayList<>();
                while (rs.next()) {
                    rows.add(rs.getBigDecimal(1) + "|" + rs.getString(2) + "|" + rs.getTimestamp(3));
                }
                expect(rows.equals(List.of("1|Alice|2024-03-15 05:07:09.0", "2|Bob|null",
                        "-123.45|Ünïcode ✓|1999-12-31 23:59:59.0")), "rows: " + rows);
            }
        });
        check("fetches numbers, texts, national texts, dates, timestamps, intervals, RAW and ROWID", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery(
                         "SELECT N1, N2, BF, BD, VC, NVC, CH, NCH, D, TS, TSTZ, IYM, IDS, R, RID FROM ALL_TYPES")) {
                List<String> rows = new ArrayList<>();
                while (rs.next()) {
                    StringBuilder row = new StringBuilder();
                    for (int i = 1; i <= 15; i++) row.append(i > 1 ? "|" : "").append(rs.getString(i));
                    rows.add(row.toString());
                }
                expect(rows.equals(driver11 ? TYPES_ROWS_DRIVER11 : List.of(
                        "123.45|-0.01|1.5|-2.25|héllo wörld|ünï 中文|ab   |x  |2024-03-15 05:07:09|"
                                + "2024-03-15 05:07:09.123456789|2024-03-15 05:07:09.5 -3:30|1-6|1 2:3:4.5|DEADBEEF|"
                                + "AAAR3sAAEAAAACXAAA",
                        "100000000000000000000|0|-0.5|1.0E300|null|null|abcde|xyz|1999-12-31 23:59:59|"
                                + "2000-01-01 00:00:00.0|2024-03-15 05:07:09.0 +8:00|-2-3|-3 4:5:6.000001|00|"
                                + "AAAAAAAAAAAAAAAAAB",
                        "null|null|null|null|null|null|null|null|null|null|null|null|null|null|null")), "rows: " + rows);
            }
        });
        check("a wrong password and a locked account get the server's errors", () -> {
            try (Server s = new Server("basic.json")) {
                expectError("ORA-01017", () -> s.connect("scott", "wrong", "cross").close());
                expectError("ORA-28000", () -> s.connect("locked", "x", "cross").close());
            }
        });
        check("statement errors, DML row counts, fetches over several round trips", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement()) {
                expectError("ORA-00942", () -> st.executeQuery("SELECT ID, NAME FROM ERRS").close());
                expectError("ORA-00900", () -> st.executeQuery("SELECT NOTHING FROM NOWHERE").close());
                expect(st.executeUpdate("UPDATE EMP SET SAL = SAL + 1") == 3, "row count");
                st.setFetchSize(100);
                try (ResultSet rs = st.executeQuery("SELECT ID FROM GEN")) {
                    int count = 0;
                    while (rs.next()) count++;
                    expect(count == 1000, "rows: " + count);
                }
            }
        });
        // The 11.2 driver runs only the checks above: the value checks read types
        // an 11.2 server does not have (BOOLEAN, 23ai types).
        if (!driver11) valueChecks();
        bindChecks();
        plsqlAndDmlBindChecks();
        // Region-form TIMESTAMP WITH TIME ZONE values: the driver names each region
        // id the server sends (the test server takes the names and encodes their ids).
        // The 11.2 driver has no getObject(int, Class).
        if (!driver11) check("names the regions of TIMESTAMP WITH TIME ZONE values", () -> {
            try (Server s = new Server("zone_region_values.json"); Connection c = s.connect(); Statement st = c.createStatement();
                 ResultSet rs = st.executeQuery("SELECT ID, TSTZ FROM REGION_VALUES")) {
                List<String> rows = new ArrayList<>();
                while (rs.next()) rows.add(rs.getObject(2, java.time.ZonedDateTime.class).toString());
                expect(rows.equals(List.of("2024-07-01T14:00+02:00[Europe/Berlin]", "2024-01-15T13:00+01:00[Europe/Berlin]",
                        "2024-03-15T15:37:09+10:30[Australia/Broken_Hill]", "2024-03-14T22:00-04:00[America/New_York]",
                        "2024-07-01T17:45:00.500+05:45[Asia/Kathmandu]")), "rows: " + rows);
            }
        });
        networkChecks();
        loginOptionChecks();
        finish();
    }

    static void finish() {
        System.out.println("JDBC thin, release " + (dbVersion.isEmpty() ? "of the scenarios" : dbVersion) + ": "
                + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
