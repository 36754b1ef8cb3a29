package korin;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;

import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.Test;

/** encryptMany and decryptMany against the single calls. */
public class ColumnsTest {
    private static final String KEY = "a key of some length";
    private static final String WRONG_KEY = "b!lfz!pg!tpnf!mfohui";

    @Test
    public void theResultsAreThoseOfTheSingleCalls() {
        List<String> texts = new ArrayList<>(Arrays.asList("x", "short", "Grüße aus Köln",
                "日本語のテキスト", new String(new char[300]).replace('\0', 'b')));
        for (int i = 0; i < 200; i++) texts.add("row " + i + " " + new String(new char[i % 37]).replace('\0', 'é'));
        List<String> ciphers = KorinEncrypt.encryptMany(texts, KEY);
        List<String> single = new ArrayList<>();
        for (String cipher : ciphers) single.add(KorinEncrypt.decrypt(cipher, KEY));
        assertEquals(texts, single);
        assertEquals(texts, KorinEncrypt.decryptMany(ciphers, KEY));
        assertArrayEquals(texts.toArray(new String[0]),
                KorinEncrypt.decryptMany(ciphers.toArray(new String[0]), KEY));
        Charset cp1252 = Charset.forName("windows-1252");
        String[] latin = {"Grüße", "façade"};
        String[] encrypted = KorinEncrypt.encryptMany(latin, "Schlüssel", cp1252);
        assertArrayEquals(latin, KorinEncrypt.decryptMany(
                encrypted, "Schlüssel", cp1252, KorinEncrypt.ItemFailure.THROW));
        assertEquals(Arrays.asList(), KorinEncrypt.encryptMany(new ArrayList<String>(), KEY));
    }

    @Test
    public void aFailedItemThrowsAsDecryptDoesOrIsNull() {
        String good = KorinEncrypt.encrypt("good", KEY);
        Map<String, String> failing = new LinkedHashMap<>();
        failing.put("wrong checksum", KorinEncrypt.encrypt("text", WRONG_KEY));
        failing.put("not hexadecimal", "00zz00");
        failing.put("odd length", good.substring(1));
        failing.put("empty", "");
        failing.put("NUL byte", good.substring(0, 4) + "\0" + good.substring(5));
        for (Map.Entry<String, String> item : failing.entrySet()) {
            String name = item.getKey();
            KorinException single =
                    assertThrows(name, KorinException.class, () -> KorinEncrypt.decrypt(item.getValue(), KEY));
            KorinException many = assertThrows(name, KorinException.class,
                    () -> KorinEncrypt.decryptMany(Arrays.asList(good, item.getValue()), KEY));
            assertEquals(name, single.getMessage(), many.getMessage());
            assertEquals(name, single.code(), many.code());
            List<String> results = KorinEncrypt.decryptMany(Arrays.asList(good, item.getValue(), good), KEY,
                    StandardCharsets.UTF_8, KorinEncrypt.ItemFailure.NULL);
            assertEquals(name, "good", results.get(0));
            assertNull(name, results.get(1));
            assertEquals(name, "good", results.get(2));
        }
    }

    @Test
    public void refusedCalls() {
        String good = KorinEncrypt.encrypt("good", KEY);
        KorinException shortKey = assertThrows(KorinException.class, () -> KorinEncrypt.decryptMany(
                Arrays.asList(good), "four", StandardCharsets.UTF_8, KorinEncrypt.ItemFailure.NULL));
        assertEquals(KorinCode.DECRYPT_KEY_TOO_SHORT, shortKey.code());
        assertEquals(KorinCode.ENCRYPT_KEY_TOO_SHORT, assertThrows(KorinException.class,
                () -> KorinEncrypt.encryptMany(Arrays.asList("x"), "four")).code());
        assertEquals(KorinCode.ENCRYPT_PLAIN_EMPTY, assertThrows(KorinException.class,
                () -> KorinEncrypt.encryptMany(Arrays.asList("fine", ""), KEY)).code());
        assertThrows(NullPointerException.class, () -> KorinEncrypt.decryptMany(Arrays.asList(good, null), KEY));
        assertThrows(IllegalArgumentException.class,
                () -> KorinEncrypt.decryptMany(Arrays.asList(KorinEncrypt.encrypt(new byte[] {(byte) 0xff}, KEY.getBytes())),
                        KEY, StandardCharsets.UTF_8, KorinEncrypt.ItemFailure.NULL));
    }
}
