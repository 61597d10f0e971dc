// Cross-check of the Oracle test server with the vendor's JDBC thin driver,
// run as a black box. Usage: java -cp ojdbc.jar:. CrossCheck <server> [DB_VERSION]
// Prints one line per check and closes with "N passed, N failed".
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;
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

    static void expect(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    public static void main(String[] args) throws Exception {
        server = Paths.get(args[0]).toAbsolutePath().toString();
        dbVersion = args.length > 1 ? args[1] : "";
        scenarios = Paths.get(System.getProperty("scenarios", "scenarios")).toAbsolutePath();

        // What this driver does against the server so far: the login with the
        // PBKDF2 (12c) verifier and the version call. Queries, failed logins,
        // 11g-verifier logins and the 11.2 profile do not work with
        // it yet (see docs/test-server.md).
        check("logs in and reads the server's version", () -> {
            try (Server s = new Server("basic.json"); Connection c = s.connect()) {
                String expected = "Oracle Database " + (dbVersion.isEmpty() ? "19.3.0.0.0" : dbVersion) + " - Production";
                expect(c.getMetaData().getDatabaseProductVersion().equals(expected),
                       "version: " + c.getMetaData().getDatabaseProductVersion());
            }
        });
        System.out.println("JDBC thin, release " + (dbVersion.isEmpty() ? "of the scenarios" : dbVersion) + ": "
                + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
