// Cross-check of the Oracle test server with the vendor's JDBC thin driver,
// run as a black box. Usage: java -cp ojdbc.jar:. CrossCheck <server> [DB_VERSION]
// Prints one line per check and closes with "N passed, N failed".
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.sql.Blob;
import java.sql.Clob;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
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

    interface Check {
        void run() throws Exception;
    }

    // A test server on a free loopback port; stopped (and its exit checked) on close.
    static final class Server implements AutoCloseable {
        final Process process;
        final int port;

        Server(String scenario) throws Exception {
            List<String> args = new ArrayList<>(List.of(server, "--port", "0", "--scenario",
                    scenarios.resolve(scenario).toString()));
            if (!dbVersion.isEmpty()) {
                args.add("--db-version");
                args.add(dbVersion);
            }
            process = new ProcessBuilder(args).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String line = out.readLine();
            Matcher m = Pattern.compile("listening on 127\\.0\\.0\\.1:(\\d+)").matcher(line == null ? "" : line);
            if (!m.matches()) {
                process.destroyForcibly();
                throw new IllegalStateException("server did not start: " + line);
            }
            port = Integer.parseInt(m.group(1));
        }

        Connection connect(String user, String password, String service) throws SQLException {
            Properties p = new Properties();
            p.setProperty("user", user);
            p.setProperty("password", password);
            p.setProperty("oracle.jdbc.timezoneAsRegion", "false");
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

    static void expect(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    static void expectError(String pattern, Check c) throws Exception {
        try {
            c.run();
        } catch (SQLException e) {
            expect(Pattern.compile(pattern).matcher(e.getMessage()).find(), "unexpected error: " + e.getMessage());
            return;
        }
        throw new AssertionError("no error matching " + pattern);
    }

    static List<String> rows(Connection c, String sql) throws SQLException {
        List<String> out = new ArrayList<>();
        try (Statement s = c.createStatement(); ResultSet r = s.executeQuery(sql)) {
            int n = r.getMetaData().getColumnCount();
            while (r.next()) {
                StringBuilder row = new StringBuilder();
                for (int i = 1; i <= n; ++i) {
                    if (i > 1) row.append('|');
                    row.append(r.getString(i));
                }
                out.add(row.toString());
            }
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        server = Paths.get(args[0]).toAbsolutePath().toString();
        dbVersion = args.length > 1 ? args[1] : "";
        scenarios = Paths.get(System.getProperty("scenarios", "scenarios")).toAbsolutePath();
        String[] parts = (dbVersion.isEmpty() ? "19.3" : dbVersion).split("\\.");
        int major = Integer.parseInt(parts[0]);
        int minor = Integer.parseInt(parts[1]);
        boolean modern = major > 23 || (major == 23 && minor >= 4);

        check("logs in and fetches NUMBER, VARCHAR2 and DATE rows", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect()) {
                List<String> r = rows(c, "SELECT ID, NAME, HIRED FROM EMP");
                expect(r.size() == 3, "rows: " + r);
                expect(r.get(0).startsWith("1|Alice|2024-03-15 05:07:09"), "row 1: " + r.get(0));
                expect(r.get(1).equals("2|Bob|null"), "row 2: " + r.get(1));
                expect(r.get(2).startsWith("-123.45|Ünïcode ✓|1999-12-31 23:59:59"), "row 3: " + r.get(2));
            }
        });
        check("login failures and the 11g verifier", () -> {
            try (Server s = new Server("basic.json")) {
                expectError("ORA-01017", () -> s.connect("scott", "wrong", "cross").close());
                expectError("ORA-28000", () -> s.connect("locked", "x", "cross").close());
                s.connect("old", "Old11g", "cross").close();
                expectError("ORA-12514", () -> s.connect("scott", "tiger", "gone").close());
            }
        });
        check("reads CLOB, NCLOB and BLOB contents", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect();
                 Statement st = c.createStatement(); ResultSet r = st.executeQuery("SELECT C, NC, B FROM LOBS")) {
                expect(r.next(), "first row");
                Clob clob = r.getClob(1);
                expect(clob.getSubString(1, (int) clob.length()).equals("clob ✓ content"), "CLOB");
                Clob nclob = r.getNClob(2);
                expect(nclob.getSubString(1, (int) nclob.length()).equals("nclob ✓"), "NCLOB");
                Blob blob = r.getBlob(3);
                byte[] bytes = blob.getBytes(1, (int) blob.length());
                expect(bytes.length == 4 && (bytes[0] & 0xFF) == 0xCA && (bytes[3] & 0xFF) == 0xBE, "BLOB");
                expect(r.next(), "second row");
                expect(r.getString(1).equals("Ωmega-".repeat(60)), "long CLOB");
                expect(r.getString(2).equals("ü".repeat(300)), "long NCLOB");
            }
        });
        check("statement errors, DML row counts, fetches over several round trips", () -> {
            try (Server s = new Server("types.json"); Connection c = s.connect(); Statement st = c.createStatement()) {
                expectError("ORA-00942", () -> st.executeQuery("SELECT ID, NAME FROM ERRS").close());
                expect(st.executeUpdate("UPDATE EMP SET SAL = SAL + 1") == 3, "row count");
                expect(rows(c, "SELECT ID FROM GEN").size() == 1000, "generated rows");
            }
        });
        check("DBTIMEZONE, cursors closed early, server piggybacks", () -> {
            try (Server s = new Server("fidelity.json"); Connection c = s.connect()) {
                expect(rows(c, "SELECT DBTIMEZONE FROM DUAL").equals(List.of("+05:00")), "DBTIMEZONE");
                for (int i = 0; i < 3; ++i) {
                    try (Statement st = c.createStatement()) {
                        st.setFetchSize(10);
                        try (ResultSet r = st.executeQuery("SELECT N FROM MANY")) {
                            expect(r.next() && r.getInt(1) == 1, "first row");
                        }
                    }
                }
                expect(rows(c, "SELECT N FROM PIGGY").equals(List.of("1", "2")), "piggybacks");
            }
        });
        if (modern) {
            check("a 23ai server: BOOLEAN and LOBs", () -> {
                try (Server s = new Server("modern.json"); Connection c = s.connect("scott", "tiger", "free");
                     Statement st = c.createStatement(); ResultSet r = st.executeQuery("SELECT ID, FLAG, NOTE FROM MODERN")) {
                    expect(r.next() && r.getInt(1) == 1 && r.getBoolean(2), "first row");
                    expect(r.getString(3).equals("first ✓"), "CLOB");
                }
            });
        }
        System.out.println("JDBC thin, release " + (dbVersion.isEmpty() ? "of the scenarios" : dbVersion) + ": "
                + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
