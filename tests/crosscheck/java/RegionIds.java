// Asks the vendor's JDBC thin driver, run as a black box, which time zone name it
// gives each Oracle region id: the test server sends one TIMESTAMP WITH TIME ZONE
// value in region form per id, and the driver's reading of each is printed as
// "<id>\t<name>" (ids the driver cannot name are left out).
// Usage: java -cp ojdbc.jar:. RegionIds <oracle-test-server> <first id> <last id>
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.time.ZonedDateTime;
import java.util.Properties;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class RegionIds {
    // The zone the driver gives a value: the java.time zone, or for the short
    // names java.time refuses (EST, MST, ...) the driver's java.util zone. That
    // one falls back to "GMT" for a name it does not know, so a "GMT" from it
    // counts as no name.
    static String nameOf(ResultSet rs) {
        try {
            return rs.getObject(2, ZonedDateTime.class).getZone().getId();
        } catch (Exception e) {
            // below
        }
        try {
            String name = ((oracle.sql.TIMESTAMPTZ) rs.getObject(2)).getTimeZone().getID();
            return name.equals("GMT") ? null : name;
        } catch (Exception e) {
            return null;
        }
    }

    public static void main(String[] args) throws Exception {
        String server = args[0];
        int first = Integer.parseInt(args[1]);
        int last = Integer.parseInt(args[2]);

        StringBuilder rows = new StringBuilder();
        for (int id = first; id <= last; id++) {
            rows.append(id > first ? ",\n" : "").append("[\"").append(id).append("\", \"2024-01-15 12:00:00 region=")
                .append(id).append("\"]");
        }
        String scenario = "{\"database\": {\"version\": \"19.3.0.0.0\"},\n"
                + "\"users\": [{\"name\": \"scott\", \"password\": \"tiger\"}],\n"
                + "\"statements\": {\"SELECT ID, TSTZ FROM REGIONS\": {\"columns\": ["
                + "{\"name\": \"ID\", \"type\": \"VARCHAR2\"}, {\"name\": \"TSTZ\", \"type\": \"TIMESTAMP WITH TIME ZONE\"}],\n"
                + "\"rows\": [" + rows + "]}}}\n";
        Path file = Files.createTempFile("region-ids", ".json");
        Files.writeString(file, scenario);

        Process process = new ProcessBuilder(server, "--port", "0", "--scenario", file.toString())
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try {
            BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String line = out.readLine();
            Matcher m = Pattern.compile("listening on 127\\.0\\.0\\.1:(\\d+)").matcher(line == null ? "" : line);
            if (!m.matches()) throw new IllegalStateException("server did not start: " + line);
            Properties p = new Properties();
            p.setProperty("user", "scott");
            p.setProperty("password", "tiger");
            p.setProperty("oracle.jdbc.ReadTimeout", "60000");
            try (Connection c = DriverManager.getConnection("jdbc:oracle:thin:@//127.0.0.1:" + m.group(1) + "/regions", p);
                 Statement st = c.createStatement()) {
                st.setFetchSize(500);
                try (ResultSet rs = st.executeQuery("SELECT ID, TSTZ FROM REGIONS")) {
                    while (rs.next()) {
                        String id = rs.getString(1);
                        String name = nameOf(rs);
                        if (name != null) System.out.println(id + "\t" + name);
                    }
                }
            }
        } finally {
            process.destroy();
            process.waitFor();
            Files.deleteIfExists(file);
        }
    }
}
