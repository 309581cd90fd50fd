#pragma once
// The parts of a WS-Security header that sit beside the signature: the
// timestamp, the binary security token and the WS-Addressing elements.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keurvink/Exception.h"
#include "keurvink/Object.h"
#include "keurvink/platform/XmlDom.h"

namespace keurvink {

class TclCertificate;

// Raised when an object is assigned from one of another class.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError CannotAssign(const char* ASourceClass, const char* ATargetClass);
};

// The WS-Security timestamp (wsu:Timestamp with wsu:Created and wsu:Expires).
// The times are plain texts supplied by the caller; nothing fills or checks them.
class TclSoapTimestamp : public TObject {
public:
    TclSoapTimestamp() = default;

    const std::string& Expires() const noexcept { return FExpires; }
    const std::string& Created() const noexcept { return FCreated; }
    const std::string& ID() const noexcept { return FID; }
    // Whether nothing is set, so that no Timestamp element is written.
    bool IsEmpty() const noexcept { return FExpires.empty() && FCreated.empty() && FID.empty(); }
    void SetExpires(std::string AValue);
    void SetCreated(std::string AValue);
    void SetID(std::string AValue);

    // Copies the three texts from another timestamp without notifying.
    virtual void Assign(const TObject& ASource);
    virtual void Changed();
    // Empties the three texts without notifying.
    virtual void Clear();
    // Writes wsu:Timestamp as the last child of ARoot; nothing when all
    // three texts are empty.
    virtual void Build(platform::TXmlNode ARoot, const std::string& AIdName);
    // Reads the wsu:Timestamp child of ARoot (values stored without notifying).
    virtual void Parse(platform::TXmlNode ARoot, const std::string& AIdName);

    std::function<void(TObject* Sender)> OnChange;

private:
    std::string FExpires;
    std::string FCreated;
    std::string FID;
};

// The security token that carries the signer's certificate, and the
// ds:KeyInfo that points to it from the signature.
class TclSecurityToken : public TObject {
public:
    TclSecurityToken();
    ~TclSecurityToken() override = default;

    const std::string& KeyID() const noexcept { return FKeyID; }
    const std::string& ReferenceID() const noexcept { return FReferenceID; }
    const std::string& ID() const noexcept { return FID; }
    void SetKeyID(std::string AValue);
    void SetReferenceID(std::string AValue);
    void SetID(std::string AValue);

    // Copies the three identifiers from another token without notifying.
    virtual void Assign(const TObject& ASource);
    virtual void Changed();
    // Back to "X509KeyId", "X509TokenReference" and "X509Token", without notifying.
    virtual void Clear();
    virtual void Build(platform::TXmlNode ASignature, platform::TXmlNode ASecurity, const std::string& AIdName,
                       const TclCertificate& ACertificate) = 0;
    virtual void Parse(platform::TXmlNode ASecurity, const std::string& AIdName) = 0;

    std::function<void(TObject* Sender)> OnChange;

protected:
    void StoreIds(std::string AKeyID, std::string AReferenceID, std::string AID);

private:
    std::string FKeyID;
    std::string FReferenceID;
    std::string FID;
};

// The X.509 binary security token.
class TclBinarySecurityToken : public TclSecurityToken {
public:
    void Build(platform::TXmlNode ASignature, platform::TXmlNode ASecurity, const std::string& AIdName,
               const TclCertificate& ACertificate) override;
    void Parse(platform::TXmlNode ASecurity, const std::string& AIdName) override;
};

class TclSoapAddressList;

// One WS-Addressing header element: its local name, identifier and text.
class TclSoapAddressItem : public TObject {
public:
    explicit TclSoapAddressItem(TclSoapAddressList& ACollection) : FCollection(ACollection) {}

    const std::string& Name() const noexcept { return FName; }
    const std::string& ID() const noexcept { return FID; }
    const std::string& Value() const noexcept { return FValue; }
    void SetName(std::string AValue);
    void SetID(std::string AValue);
    void SetValue(std::string AValue);
    // Copies all three through the setters.
    void Assign(const TObject& ASource);

private:
    void Changed();
    TclSoapAddressList& FCollection;
    std::string FName;
    std::string FID;
    std::string FValue;
};

// The WS-Addressing elements of a message, one element per item.
class TclSoapAddressList : public TObject {
public:
    TclSoapAddressList() = default;
    TclSoapAddressList(const TclSoapAddressList&) = delete;
    TclSoapAddressList& operator=(const TclSoapAddressList&) = delete;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Raises EListError for an index outside 0 .. Count - 1.
    TclSoapAddressItem* Items(int AIndex) const;
    TclSoapAddressItem* Add();
    TclSoapAddressItem* AddItem(const std::string& AName, const std::string& AID, const std::string& AValue);
    void Delete(int AIndex);
    void Clear();
    // The first item with exactly that name (or identifier), or null.
    TclSoapAddressItem* ItemByName(const std::string& AName) const;
    TclSoapAddressItem* ItemById(const std::string& AID) const;
    // Replaces the items by copies of another list's.
    void Assign(const TclSoapAddressList& ASource);

    void BeginUpdate() noexcept { ++FUpdateCount; }
    void EndUpdate();

    // Writes one wsa: element per item into ARoot.
    virtual void Build(platform::TXmlNode ARoot, const std::string& AIdName);
    // Replaces the items by the WS-Addressing children of ARoot.
    virtual void Parse(platform::TXmlNode ARoot, const std::string& AIdName);

    // Raised after every change of the list or of an item.
    std::function<void(TObject* Sender)> OnChange;

protected:
    virtual void Changed();

private:
    friend class TclSoapAddressItem;
    std::vector<std::unique_ptr<TclSoapAddressItem>> FItems;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

}  // namespace keurvink
