// Verifies XML signatures with Apache Santuario, a Java implementation with
// a canonicalizer of its own.
//
// Usage: java VerifyXmlSignature.java CERT.pem MESSAGE...
// Prints "OK <file>" or "FAIL <file> <reason>" per message.
import java.io.File;
import java.io.FileInputStream;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import javax.xml.parsers.DocumentBuilderFactory;
import org.apache.xml.security.Init;
import org.apache.xml.security.signature.XMLSignature;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

public class VerifyXmlSignature {
    static final String WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
    static final String DS = "http://www.w3.org/2000/09/xmldsig#";

    public static void main(String[] args) throws Exception {
        Init.init();
        X509Certificate certificate;
        try (FileInputStream in = new FileInputStream(args[0])) {
            certificate = (X509Certificate) CertificateFactory.getInstance("X.509").generateCertificate(in);
        }
        for (int i = 1; i < args.length; ++i) {
            try {
                System.out.println((verify(new File(args[i]), certificate) ? "OK " : "FAIL ") + args[i]);
            } catch (Exception error) {
                System.out.println("FAIL " + args[i] + " " + error.toString().replace('\n', ' '));
            }
        }
    }

    static boolean verify(File message, X509Certificate certificate) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        Document document = factory.newDocumentBuilder().parse(message);
        NodeList elements = document.getElementsByTagNameNS("*", "*");
        for (int i = 0; i < elements.getLength(); ++i) {
            Element element = (Element) elements.item(i);
            if (element.hasAttributeNS(WSU, "Id")) {
                element.setIdAttributeNS(WSU, "Id", true);
            }
            if (element.hasAttributeNS(null, "Id")) {
                element.setIdAttributeNS(null, "Id", true);
            }
        }
        NodeList signatures = document.getElementsByTagNameNS(DS, "Signature");
        if (signatures.getLength() != 1) {
            throw new Exception(signatures.getLength() + " signatures");
        }
        XMLSignature signature = new XMLSignature((Element) signatures.item(0), "");
        return signature.checkSignatureValue(certificate);
    }
}
